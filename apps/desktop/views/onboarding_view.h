// The first-run flow's view over the whole main window: the dark root, the gradient panel, the
// band under the title bar, the current step and the floating Continue button. The Model,
// Profile and Permissions steps use the standard layout (content left, panel right); the
// Microphone, Hotkey and Practice steps the immersive one (the panel covers the window).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/views/state.h"
#include "apps/desktop/widgets/element.h"
#include "quon/element/shape.h"
#include "quon/runtime/cx.h"

namespace vorlane::views::onboarding {

using widgets::Color;
using widgets::El;

// The profile step's work areas, in order.
inline constexpr std::array<std::string_view, 13> kWorkAreas{
    "Marketing", "Saúde",   "Estudante",    "Suporte",    "Educação", "Consultoria", "Escrita",
    "Jurídico",  "Founder", "Recrutamento", "Engenharia", "Vendas",   "Outro"};

// The roles offered for a work area, matched on its exact text; any other area (and "Outro")
// gets the default list.
std::vector<std::string_view> roles_for(std::string_view area);

// The headline of the model step while preparing ("Baixando modelo… 42%", "Conectando…").
std::string model_headline(const Onboarding& onboarding);
// The download speed line ("1,5 MB/s"), or none while connecting, during the first 2 s of a
// download and before any new bytes.
std::optional<std::string> speed_line(const Onboarding& onboarding);
// A rate in bytes per second as the speed line writes it, without the "/s".
std::string rate_text(uint64_t bytes_per_second);

// The labels of a hotkey text: its "+"-separated parts labelled, up to the first part that has
// no label.
std::vector<std::string> hotkey_labels(std::string_view hotkey);
// The labels of the hotkey text's parts that a held key means.
std::vector<std::string> held_labels(const Onboarding& onboarding);
// The microphone list's options: (value, label), the system default first.
std::vector<std::pair<std::string, std::string>> mic_options(const Onboarding& onboarding);

// The meter's 16 bars: round-capped strokes 6 wide, 12 apart, standing on y = 53.
quon::element::Shape bars_shape(const std::array<float, Onboarding::kBars>& heights);

El standard_body(const Onboarding& onboarding, float width, double clock);
El immersive_body(const Onboarding& onboarding, double clock);
El view(const State& state, quon::runtime::Cx& cx);

}  // namespace vorlane::views::onboarding
