// The motion engine's own single-precision e^x, sine and cosine, so that curves sample to the
// same bits on every machine whatever the platform's math library does.
#pragma once

namespace quon::motion::f32 {

float exp(float x);

struct SinCos {
  float sin;
  float cos;
};
SinCos sin_cos(float y);

}  // namespace quon::motion::f32
