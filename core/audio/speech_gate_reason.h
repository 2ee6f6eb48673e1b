// Why the speech gate rejected a recording, in code order (0 to 3).
#pragma once

namespace vorlane {

enum class SpeechGateReason { Empty = 0, TooShort = 1, NearSilence = 2, SparseEnergy = 3 };

}  // namespace vorlane
