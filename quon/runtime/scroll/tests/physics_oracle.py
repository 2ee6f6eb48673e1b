# Scroll physics integrated as differential equations with scipy, sampled once per frame.
#   fling V0 DT FRAMES: momentum dx/dt = v, dv/dt = -2.002 v from x = 0, v = V0; prints one line
#     "x v" per frame, then "stop T" with the time at which v falls to 1 pt/s.
#   spring X0 V0 DT FRAMES: the critically damped spring x'' = -2w x' - w^2 x with w = 14;
#     prints one line "x v" per frame.
import sys

from scipy.integrate import solve_ivp

mode = sys.argv[1]
x0, v0, dt = (float(a) for a in sys.argv[2:5])
frames = int(sys.argv[5])
times = [k * dt for k in range(1, frames + 1)]
if mode == "fling":
    def rate(t, y):
        return [y[1], -2.002 * y[1]]

    def slow(t, y):
        return y[1] - 1.0

    slow.terminal = False
    sol = solve_ivp(rate, (0, times[-1]), [0.0, v0], t_eval=times, events=slow, rtol=1e-12,
                    atol=1e-12, method="DOP853")
else:
    w = 14.0

    def rate(t, y):
        return [y[1], -2 * w * y[1] - w * w * y[0]]

    sol = solve_ivp(rate, (0, times[-1]), [x0, v0], t_eval=times, rtol=1e-12, atol=1e-12,
                    method="DOP853")
for x, v in zip(sol.y[0], sol.y[1]):
    print(f"{x:.12f} {v:.12f}")
if mode == "fling":
    print(f"stop {sol.t_events[0][0]:.12f}" if len(sol.t_events[0]) else "stop none")
