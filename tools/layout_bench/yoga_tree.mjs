// Lays out the benchmark tree of quon/layout/bench/text_tree.h with yoga-layout, cold and
// after one leaf's text changed, and prints the timings as JSON: with yoga's default rounding
// of every edge to whole pixels, and without it (a point scale factor of 0), which is the work
// quon_layout does. Keep the generator in step with text_tree.h.
import { pathToFileURL } from 'node:url';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

const yogaDir = process.env.YOGA_DIR;
const entry = path.resolve(yogaDir, 'node_modules/yoga-layout/dist/src/index.js');
const yoga = await import(pathToFileURL(entry).href);
const Yoga = yoga.default;
const { FlexDirection, MeasureMode, Gutter, Edge } = yoga;

const kSections = 50, kRows = 10, kLeaves = 19;
const kCharWidth = 7, kLineHeight = 16, kSpace = 4;

function leafWords(k, variant) {
  const count = 1 + (k * 13 + variant * 5) % 8;
  const w = [];
  for (let j = 0; j < count; ++j) w.push(2 + (k * 31 + j * 17 + variant) % 7);
  return w;
}

function measureWords(words, width, widthMode) {
  const limit = widthMode === MeasureMode.Undefined ? Infinity : width;
  let widest = 0, line = 0, lines = 1;
  for (const n of words) {
    const w = n * kCharWidth;
    if (line > 0 && line + kSpace + w > limit) {
      widest = Math.max(widest, line);
      line = w;
      ++lines;
    } else {
      line = line > 0 ? line + kSpace + w : w;
    }
  }
  widest = Math.max(widest, line);
  if (widthMode === MeasureMode.Exactly) widest = width;
  return { width: widest, height: lines * kLineHeight };
}

function build(rounding) {
  const config = Yoga.Config.create();
  if (!rounding) config.setPointScaleFactor(0);
  const root = Yoga.Node.create(config);
  root.setFlexDirection(FlexDirection.Column);
  root.setWidth(1200);
  const leaves = [];
  let k = 0;
  for (let s = 0; s < kSections; ++s) {
    const section = Yoga.Node.create(config);
    section.setFlexDirection(FlexDirection.Column);
    section.setGap(Gutter.Row, 2);
    section.setPadding(Edge.All, 4);
    for (let r = 0; r < kRows; ++r) {
      const row = Yoga.Node.create(config);
      row.setFlexDirection(FlexDirection.Row);
      row.setGap(Gutter.Column, 4);
      row.setPadding(Edge.All, 2);
      for (let l = 0; l < kLeaves; ++l, ++k) {
        const leaf = Yoga.Node.create(config);
        leaf.setFlexShrink(1);
        leaf.setFlexGrow(k % 2 ? 1 : 0);
        const entry = { node: leaf, words: leafWords(k, 0), index: k };
        leaf.setMeasureFunc((w, wm) => measureWords(entry.words, w, wm));
        leaves.push(entry);
        row.insertChild(leaf, row.getChildCount());
      }
      section.insertChild(row, section.getChildCount());
    }
    root.insertChild(section, root.getChildCount());
  }
  return { root, leaves, nodes: 1 + kSections + kSections * kRows + kSections * kRows * kLeaves };
}

const runs = Number(process.env.RUNS || 20);
const median = (a) => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)];

function time(rounding) {
  const cold = [];
  let nodes = 0;
  for (let i = 0; i < runs; ++i) {
    const t = build(rounding);
    nodes = t.nodes;
    const t0 = performance.now();
    t.root.calculateLayout(1200, undefined);
    cold.push(performance.now() - t0);
    t.root.freeRecursive();
  }
  const t = build(rounding);
  t.root.calculateLayout(1200, undefined);
  const leaf = t.leaves[Math.floor(t.leaves.length / 2)];
  const warm = [];
  for (let i = 0; i < runs * 50; ++i) {
    leaf.words = leafWords(leaf.index, (i + 1) % 4);
    leaf.node.markDirty();
    const t0 = performance.now();
    t.root.calculateLayout(1200, undefined);
    warm.push(performance.now() - t0);
  }
  return { nodes, cold_ms: median(cold), one_leaf_ms: median(warm),
           root_height: t.root.getComputedHeight() };
}

// Interleaved, so that both figures see the same machine.
const rounded = [], unrounded = [];
for (let r = 0; r < 3; ++r) {
  rounded.push(time(true));
  unrounded.push(time(false));
}
const pick = (list) => ({
  nodes: list[0].nodes,
  cold_ms: median(list.map((x) => x.cold_ms)),
  one_leaf_ms: median(list.map((x) => x.one_leaf_ms)),
  root_height: list[0].root_height,
});
console.log(JSON.stringify({ rounded: pick(rounded), unrounded: pick(unrounded) }));
