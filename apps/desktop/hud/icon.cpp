// The HUD's icon: the embedded artwork, its rewrite into a mask over the accent gradient, and
// the assets that hold the rasterised result.
#include <string>

#include "apps/desktop/hud/hud.h"
#include "base/fatal.h"

namespace vorlane::hud {

namespace {

constexpr float kIconPoints = 20;

// A microphone on its stand between two sound waves, drawn in black on a transparent canvas.
constexpr std::string_view kIconSvg =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="1080" viewBox="0 0 810 809.999993" version="1.0"><defs><clipPath id="icon-canvas"><path d="M 0 0 L 810 0 L 810 810 L 0 810 Z" clip-rule="nonzero"/></clipPath></defs><g clip-path="url(#icon-canvas)"><path fill="#000000" fill-rule="nonzero" d="M 405 96 C 454.7 96 495 136.3 495 186 L 495 394 C 495 443.7 454.7 484 405 484 C 355.3 484 315 443.7 315 394 L 315 186 C 315 136.3 355.3 96 405 96 Z"/><path fill="#000000" fill-rule="nonzero" d="M 225 390 A 180 180 0 0 0 585 390 L 541 390 A 136 136 0 0 1 269 390 Z"/><path fill="#000000" fill-rule="nonzero" d="M 225 390 A 22 22 0 0 1 269 390 Z"/><path fill="#000000" fill-rule="nonzero" d="M 541 390 A 22 22 0 0 1 585 390 Z"/><path fill="#000000" fill-rule="nonzero" d="M 383 566 L 427 566 L 427 668 L 383 668 Z"/><path fill="#000000" fill-rule="nonzero" d="M 297 660 L 513 660 C 525.2 660 535 669.8 535 682 C 535 694.2 525.2 704 513 704 L 297 704 C 284.8 704 275 694.2 275 682 C 275 669.8 284.8 660 297 660 Z"/><path fill="#000000" fill-rule="nonzero" d="M 140 250 C 152 250 162 260 162 272 L 162 468 C 162 480 152 490 140 490 C 128 490 118 480 118 468 L 118 272 C 118 260 128 250 140 250 Z"/><path fill="#000000" fill-rule="nonzero" d="M 670 250 C 682 250 692 260 692 272 L 692 468 C 692 480 682 490 670 490 C 658 490 648 480 648 468 L 648 272 C 648 260 658 250 670 250 Z"/><path fill="#000000" fill-rule="nonzero" d="M 56 320 C 68 320 78 330 78 342 L 78 398 C 78 410 68 420 56 420 C 44 420 34 410 34 398 L 34 342 C 34 330 44 320 56 320 Z"/><path fill="#000000" fill-rule="nonzero" d="M 754 320 C 766 320 776 330 776 342 L 776 398 C 776 410 766 420 754 420 C 742 420 732 410 732 398 L 732 342 C 732 330 742 320 754 320 Z"/></g></svg>
)svg";

constexpr std::string_view kGradient =
    R"svg(<linearGradient id="hud-accent" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="810"><stop offset="0" stop-color="rgb(140,230,228)" stop-opacity="0.96"/><stop offset="1" stop-color="rgb(95,185,191)" stop-opacity="0.98"/></linearGradient>)svg";

}  // namespace

std::string_view icon_svg() {
  return kIconSvg;
}

std::string icon_mask_svg(std::string_view svg) {
  constexpr std::string_view kDefsEnd = "</defs>", kSvgEnd = "</svg>";
  const size_t defs = svg.find(kDefsEnd);
  if (defs == std::string_view::npos) base::fatal("svg with <defs>");
  const size_t close = svg.rfind(kSvgEnd);
  if (close == std::string_view::npos || close < defs + kDefsEnd.size()) base::fatal("closed svg");
  std::string body(svg.substr(defs + kDefsEnd.size(), close - defs - kDefsEnd.size()));
  constexpr std::string_view kBlack = "#000000", kWhite = "#ffffff";
  for (size_t at = body.find(kBlack); at != std::string::npos; at = body.find(kBlack, at))
    body.replace(at, kBlack.size(), kWhite);
  std::string out;
  out.reserve(svg.size() + 512);
  out += svg.substr(0, defs);
  out += kGradient;
  out += R"(<mask id="hud-mask" maskUnits="userSpaceOnUse" x="0" y="0" width="810" height="810">)";
  out += body;
  out +=
      R"svg(</mask></defs><rect x="0" y="0" width="810" height="810" fill="url(#hud-accent)" mask="url(#hud-mask)"/></svg>)svg";
  return out;
}

HudAssets::HudAssets(std::function<void()> wake, float scale)
    : cache(std::make_unique<quon::media::ImageCache>(std::move(wake))),
      icon(cache->request_svg(icon_mask_svg(icon_svg()), kIconPoints, scale)) {
  (void)icon.wait();
}

}  // namespace vorlane::hud
