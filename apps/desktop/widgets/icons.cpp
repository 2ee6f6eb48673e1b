// The icon records. Each drawing is our own, made of lines, arcs and polygons on a 24-point
// grid; every stroke keeps a point of room inside the view box for its round caps.
#include "apps/desktop/widgets/icons.h"

#include "quon/text/icon.h"

// One icon's markup: the outline attributes every record shares, around its shapes.
#define VORLANE_ICON(shapes)                                                                \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 "  \
  "24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" " \
  "stroke-linejoin=\"round\">" shapes "</svg>"

namespace vorlane::widgets::icons {

const Icon BOOK_OPEN{"book-open",
                     VORLANE_ICON("<path d=\"M12 7v13\"/>"
                                  "<path d=\"M12 7C10 5.5 7 5 3 5v13c4 0 7 .5 9 2\"/>"
                                  "<path d=\"M12 7c2-1.5 5-2 9-2v13c-4 0-7 .5-9 2\"/>")};

const Icon CHECK{"check", VORLANE_ICON("<polyline points=\"5 12.5 9.5 17 19 7.5\"/>")};

const Icon CHEVRON_DOWN{"chevron-down", VORLANE_ICON("<polyline points=\"6 9 12 15 18 9\"/>")};

const Icon CIRCLE_ALERT{"circle-alert",
                        VORLANE_ICON("<circle cx=\"12\" cy=\"12\" r=\"10\"/>"
                                     "<line x1=\"12\" y1=\"7.5\" x2=\"12\" y2=\"13\"/>"
                                     "<path d=\"M12 16.5h.01\"/>")};

const Icon COFFEE{"coffee", VORLANE_ICON("<path d=\"M4 8h13v5a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z\"/>"
                                         "<path d=\"M17 9.5h1.5a2.5 2.5 0 0 1 0 5H17\"/>"
                                         "<path d=\"M3 21.5h15\"/>"
                                         "<path d=\"M8 2.5v2.5\"/><path d=\"M12.5 2.5v2.5\"/>")};

const Icon DOWNLOAD{"download",
                    VORLANE_ICON("<path d=\"M12 3v12\"/>"
                                 "<polyline points=\"7 10 12 15 17 10\"/>"
                                 "<path d=\"M4 16.5V19a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2.5\"/>")};

const Icon HOUSE{"house", VORLANE_ICON("<polyline points=\"3 10.5 12 3 21 10.5\"/>"
                                       "<path d=\"M5 9v10a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V9\"/>"
                                       "<polyline points=\"10 21 10 15 14 15 14 21\"/>")};

const Icon KEYBOARD{
    "keyboard",
    VORLANE_ICON("<path d=\"M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 "
                 "0 1 2-2z\"/>"
                 "<path d=\"M6 9h.01\"/><path d=\"M10 9h.01\"/><path d=\"M14 9h.01\"/>"
                 "<path d=\"M18 9h.01\"/><path d=\"M8 12h.01\"/><path d=\"M12 12h.01\"/>"
                 "<path d=\"M16 12h.01\"/><path d=\"M7.5 15.5h9\"/>")};

const Icon LANGUAGES{"languages", VORLANE_ICON("<path d=\"M2.5 5h10\"/><path d=\"M7.5 2.5V5\"/>"
                                               "<path d=\"M10.5 5c-.8 3.6-3.4 6.6-7.5 8.5\"/>"
                                               "<path d=\"M5.5 8.5c1.2 2 3 3.6 5.5 4.5\"/>"
                                               "<polyline points=\"12 21.5 16.5 11 21 21.5\"/>"
                                               "<path d=\"M13.5 18h6\"/>")};

const Icon LINK_2{"link-2", VORLANE_ICON("<path d=\"M10 8H7a4 4 0 0 0 0 8h3\"/>"
                                         "<path d=\"M14 8h3a4 4 0 0 1 0 8h-3\"/>"
                                         "<path d=\"M8.5 12h7\"/>")};

const Icon LOADER{"loader", VORLANE_ICON("<path d=\"M12 3v4\"/><path d=\"M12 17v4\"/>"
                                         "<path d=\"M3 12h4\"/><path d=\"M17 12h4\"/>"
                                         "<path d=\"M5.64 5.64l2.82 2.82\"/>"
                                         "<path d=\"M15.54 15.54l2.82 2.82\"/>"
                                         "<path d=\"M15.54 8.46l2.82-2.82\"/>"
                                         "<path d=\"M5.64 18.36l2.82-2.82\"/>")};

const Icon LOCK{
    "lock", VORLANE_ICON("<path d=\"M6 11h12a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-7a2 2 "
                         "0 0 1 2-2z\"/>"
                         "<path d=\"M8 11V7a4 4 0 0 1 8 0v4\"/>"
                         "<path d=\"M12 15.5v2\"/>")};

const Icon MIC{"mic",
               VORLANE_ICON("<path d=\"M12 2.5a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0v-6a3 3 0 0 1 3-3z\"/>"
                            "<path d=\"M5.5 10v1.5a6.5 6.5 0 0 0 13 0V10\"/>"
                            "<path d=\"M12 18v3.5\"/><path d=\"M8.5 21.5h7\"/>")};

const Icon MOON{
    "moon", VORLANE_ICON("<path d=\"M10.9 4.07A8.5 8.5 0 1 0 20.43 13.6A7 7 0 0 1 10.9 4.07z\"/>")};

const Icon PENCIL{"pencil",
                  VORLANE_ICON("<path d=\"M4 20l1-4.5L15.5 5a2.12 2.12 0 0 1 3 3L8 18.5z\"/>"
                               "<path d=\"M13.5 7l3 3\"/>")};

const Icon PLUS{"plus", VORLANE_ICON("<path d=\"M12 5v14\"/><path d=\"M5 12h14\"/>")};

const Icon QUOTE{
    "quote", VORLANE_ICON("<path d=\"M5 12h4v5H5z\"/><path d=\"M5 12c0-3.5 1.5-5.5 4-6\"/>"
                          "<path d=\"M14 12h4v5h-4z\"/><path d=\"M14 12c0-3.5 1.5-5.5 4-6\"/>")};

const Icon SCROLL_TEXT{
    "scroll-text",
    VORLANE_ICON("<path d=\"M4 5a2 2 0 0 1 2-2h12a2 2 0 0 1 0 4H6a2 2 0 0 1-2-2z\"/>"
                 "<polyline points=\"6 7 6 21 18 21 18 7\"/>"
                 "<path d=\"M9 11h6\"/><path d=\"M9 14.5h6\"/><path d=\"M9 18h3.5\"/>")};

const Icon SETTINGS{
    "settings",
    VORLANE_ICON("<polygon points=\"10.47 5.17 10.77 2.58 13.23 2.58 13.53 5.17 15.75 6.09 "
                 "17.79 4.47 19.53 6.21 17.91 8.25 18.83 10.47 21.42 10.77 21.42 13.23 "
                 "18.83 13.53 17.91 15.75 19.53 17.79 17.79 19.53 15.75 17.91 13.53 18.83 "
                 "13.23 21.42 10.77 21.42 10.47 18.83 8.25 17.91 6.21 19.53 4.47 17.79 "
                 "6.09 15.75 5.17 13.53 2.58 13.23 2.58 10.77 5.17 10.47 6.09 8.25 4.47 "
                 "6.21 6.21 4.47 8.25 6.09\"/>"
                 "<circle cx=\"12\" cy=\"12\" r=\"3\"/>")};

const Icon SLIDERS_HORIZONTAL{"sliders-horizontal",
                              VORLANE_ICON("<path d=\"M3 6h9\"/><path d=\"M16 6h5\"/>"
                                           "<circle cx=\"14\" cy=\"6\" r=\"2\"/>"
                                           "<path d=\"M3 12h3\"/><path d=\"M10 12h11\"/>"
                                           "<circle cx=\"8\" cy=\"12\" r=\"2\"/>"
                                           "<path d=\"M3 18h11\"/><path d=\"M18 18h3\"/>"
                                           "<circle cx=\"16\" cy=\"18\" r=\"2\"/>")};

const Icon SPARKLES{
    "sparkles", VORLANE_ICON("<polygon points=\"10 3 11.6 7.4 16 9 11.6 10.6 10 15 8.4 10.6 4 9 "
                             "8.4 7.4\"/>"
                             "<path d=\"M18.5 15v5\"/><path d=\"M16 17.5h5\"/>"
                             "<path d=\"M19 3v3\"/><path d=\"M17.5 4.5h3\"/>")};

const Icon TRASH_2{"trash-2",
                   VORLANE_ICON("<path d=\"M3 6h18\"/><polyline points=\"9 6 9 3.5 15 3.5 15 6\"/>"
                                "<path d=\"M5 6l1 14a2 2 0 0 0 2 2h8a2 2 0 0 0 2-2l1-14\"/>"
                                "<path d=\"M10 10.5v7\"/><path d=\"M14 10.5v7\"/>")};

const Icon USER_ROUND{"user-round", VORLANE_ICON("<circle cx=\"12\" cy=\"8\" r=\"4.5\"/>"
                                                 "<path d=\"M4 21a8 8 0 0 1 16 0\"/>")};

const Icon X{"x", VORLANE_ICON("<path d=\"M6 6l12 12\"/><path d=\"M18 6L6 18\"/>")};

const Icon ZAP{"zap", VORLANE_ICON("<polygon points=\"13 2 4 14 11 14 10 22 20 10 13 10\"/>")};

const std::array<const Icon*, 25>& all() {
  static const std::array<const Icon*, 25> list{
      &BOOK_OPEN, &CHECK,       &CHEVRON_DOWN, &CIRCLE_ALERT,
      &COFFEE,    &DOWNLOAD,    &HOUSE,        &KEYBOARD,
      &LANGUAGES, &LINK_2,      &LOADER,       &LOCK,
      &MIC,       &MOON,        &PENCIL,       &PLUS,
      &QUOTE,     &SCROLL_TEXT, &SETTINGS,     &SLIDERS_HORIZONTAL,
      &SPARKLES,  &TRASH_2,     &USER_ROUND,   &X,
      &ZAP};
  return list;
}

}  // namespace vorlane::widgets::icons
