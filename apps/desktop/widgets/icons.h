// The application's vector icons: outline drawings in a 24-point view box, stroked in the
// colour of the element that shows them.
#pragma once

#include <array>

#include "apps/desktop/widgets/element.h"

namespace vorlane::widgets::icons {

// Every record's view box is VIEW_BOX points square.
inline constexpr float VIEW_BOX = 24;

extern const Icon BOOK_OPEN;           // open book (dictionary page)
extern const Icon CHECK;               // check mark (chosen option)
extern const Icon CHEVRON_DOWN;        // down chevron (drop-down trigger)
extern const Icon CIRCLE_ALERT;        // exclamation in a circle (errors)
extern const Icon COFFEE;              // coffee cup (casual style)
extern const Icon DOWNLOAD;            // download arrow (model, update)
extern const Icon HOUSE;               // house (home page)
extern const Icon KEYBOARD;            // keyboard (hotkey)
extern const Icon LANGUAGES;           // translation glyphs (translate style)
extern const Icon LINK_2;              // chain link (connect account)
extern const Icon LOADER;              // eight-ray spinner (loading)
extern const Icon LOCK;                // padlock (style needs an account)
extern const Icon MIC;                 // microphone
extern const Icon MOON;                // crescent moon (relaxed style)
extern const Icon PENCIL;              // pencil (edit)
extern const Icon PLUS;                // plus (add)
extern const Icon QUOTE;               // quotation marks (yoda style)
extern const Icon SCROLL_TEXT;         // scroll with lines (formal style)
extern const Icon SETTINGS;            // cog (settings)
extern const Icon SLIDERS_HORIZONTAL;  // sliders (preferences)
extern const Icon SPARKLES;            // sparkles (styles page)
extern const Icon TRASH_2;             // bin (delete)
extern const Icon USER_ROUND;          // person (account)
extern const Icon X;                   // cross (close)
extern const Icon ZAP;                 // lightning bolt (fast style)

// The 25 records in the order above.
const std::array<const Icon*, 25>& all();

}  // namespace vorlane::widgets::icons
