#!/usr/bin/env python3
"""Writes seeded random flex/block/grid fixtures (random_NN.html) for the Chromium oracle.

The trees use only what the engine claims to support, so every disagreement with Chromium is
worth a look. Usage: tools/layout_oracle/random_fixtures.py [count] [seed] [--static], then
generate.py. --static leaves two in three parents static and places a quarter of the boxes
absolutely, so containing blocks lie further up the tree.
"""
import pathlib
import random
import sys

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "quon" / "layout" / "tests" / "fixtures"


def length(r, allow_auto=True, allow_percent=True):
    c = r.random()
    if allow_auto and c < 0.35:
        return "auto"
    if allow_percent and c < 0.5:
        return f"{r.choice([10, 25, 33, 50, 75, 100])}%"
    return f"{r.randint(0, 12) * 10}px"


def style(r, depth, leaf, parent_display, absolute_share):
    s = {}
    display = "flex"
    if not leaf:
        display = r.choices(["flex", "block", "grid"], [6, 2, 1])[0]
    if display != "flex":
        s["display"] = display
    if display == "flex" and not leaf:
        s["flex-direction"] = r.choice(["row", "column", "row-reverse", "column-reverse"])
        if r.random() < 0.3:
            s["flex-wrap"] = r.choice(["wrap", "wrap-reverse"])
        for prop, vals in (("justify-content", ["flex-start", "center", "flex-end", "space-between",
                                                "space-around", "space-evenly", "start", "end"]),
                           ("align-items", ["flex-start", "center", "flex-end", "stretch",
                                            "start", "end"]),
                           ("align-content", ["flex-start", "center", "flex-end", "stretch",
                                              "space-between", "space-around"])):
            if r.random() < 0.4:
                s[prop] = r.choice(vals)
        if r.random() < 0.4:
            s["gap"] = f"{r.randint(0, 3) * 4}px"
    if display == "grid":
        n = r.randint(1, 3)
        s["grid-template-columns"] = " ".join(
            r.choice(["50px", "1fr", "auto", "2fr", "minmax(20px, 1fr)", "20%"]) for _ in range(n))
        if r.random() < 0.5:
            s["grid-auto-rows"] = r.choice(["20px", "auto", "minmax(10px, auto)"])
        if r.random() < 0.4:
            s["gap"] = f"{r.randint(0, 3) * 5}px"
    if leaf or r.random() < 0.5:
        s["width"] = length(r)
    if leaf or r.random() < 0.4:
        s["height"] = length(r, allow_percent=parent_display != "block")
    if leaf:
        # Leaves always have a definite size somewhere so their content size is known.
        if s["width"] == "auto":
            s["width"] = f"{r.randint(1, 8) * 10}px"
        if s["height"] == "auto":
            s["height"] = f"{r.randint(1, 6) * 10}px"
    if r.random() < 0.15:
        s["min-width"] = f"{r.randint(1, 10) * 10}px"
    if r.random() < 0.15:
        s["max-width"] = f"{r.randint(3, 20) * 10}px"
    if r.random() < 0.1:
        s["max-height"] = f"{r.randint(2, 10) * 10}px"
    if r.random() < 0.3:
        s["padding"] = f"{r.randint(0, 4) * 3}px"
    if r.random() < 0.25:
        s["margin"] = r.choice(["5px", "0 10px", "auto", "3px 0 0 7px", "0 auto"])
    if parent_display == "flex":
        if r.random() < 0.35:
            s["flex-grow"] = str(r.choice([0, 1, 2]))
        if r.random() < 0.3:
            s["flex-shrink"] = str(r.choice([0, 1, 3]))
        if r.random() < 0.2:
            s["flex-basis"] = r.choice(["0px", "30px", "50%", "auto"])
        if r.random() < 0.2:
            s["align-self"] = r.choice(["flex-start", "center", "flex-end", "stretch"])
    if r.random() < absolute_share and depth > 0:
        s["position"] = "absolute"
        for side in r.sample(["left", "right", "top", "bottom"], r.randint(0, 2)):
            s[side] = f"{r.randint(0, 5) * 5}px"
    return display, s


def node(r, depth, parent_display, static_parents):
    leaf = depth >= 3 or r.random() < 0.3
    display, s = style(r, depth, leaf, parent_display, 0.25 if static_parents else 0.08)
    children = ([] if leaf else
                [node(r, depth + 1, display, static_parents) for _ in range(r.randint(1, 4))])
    if not leaf:
        s.setdefault("position",
                     r.choice(["relative", "static", "static"]) if static_parents else "relative")
    css = "; ".join(f"{k}: {v}" for k, v in s.items())
    return f'<div style="{css}">' + "".join(children) + "</div>"


def main() -> int:
    static_parents = "--static" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--static"]
    count = int(args[0]) if len(args) > 0 else 20
    seed = int(args[1]) if len(args) > 1 else 1
    r = random.Random(seed)
    for i in range(count):
        root_children = "".join(node(r, 1, "flex", static_parents) for _ in range(r.randint(1, 4)))
        direction = r.choice(["row", "column"])
        html = (f'<div style="width: {r.randint(20, 60) * 10}px; flex-direction: {direction}; '
                f'position: relative">{root_children}</div>\n')
        (FIXTURES / f"random_{seed:02d}_{i:02d}.html").write_text(html, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
