// The page building blocks: headings, label and description texts, the status line, the error
// alert, cards, dividers and divided lists. Each returns one fresh element.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "apps/desktop/widgets/element.h"

namespace vorlane::widgets {

// A spinner's angle at `seconds` of the frame clock: one turn a second, 2π times the fractional
// part; 0 for a time that is not finite.
float spinner_angle(double seconds);

// A growing column: the title, a 2-point gap and the description element as given.
El label_block(std::string_view title, El description);
// The page's title and its wrapping subtitle.
El page_header(std::string_view title, std::string_view subtitle);
// A section's title and its one-line subtitle.
El heading(std::string_view title, std::string_view subtitle);
// A wrapping description text.
El desc(std::string_view text);
// An icon (the turning loader while `spinner` holds an angle) and a text, both in `colour`.
El status_line(const Icon& icon, std::string_view text, Color colour, std::optional<float> spinner);
// The error box: the alert icon, the title "Erro" and the message.
El alert(std::string_view message);
El card(std::vector<El> children);
// A full-width hairline row of height 1.
El divider(Color colour);
// A card whose items are parted by hairline separators.
El divided(std::vector<El> items);

}  // namespace vorlane::widgets
