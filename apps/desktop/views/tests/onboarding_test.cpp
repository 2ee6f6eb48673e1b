// The first-run flow over inline services and a counting mock backend on a stepped clock: the
// requests each action starts, the replies held back and delivered in a chosen order, the
// gates, the coalesced saves, the meter's timing and the step changes' side effects.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/views/onboarding.h"
#include "apps/desktop/views/tests/counting_backend.h"
#include "apps/desktop/views/tests/scripted_keys.h"

namespace vorlane::views {
namespace onboarding_test {

using R = shell::OnboardingReply;
using testing::Rig;

// The flow of a rig's state, with the replies its requests queued taken out of the channel so
// that a test delivers them when it likes.
struct Flow {
  Rig rig;
  Onboarding& o = rig.state.onboarding;
  const Services& services = rig.state.services;
  std::vector<R> held;

  // Moves every queued onboarding reply into `held`.
  void collect() {
    while (true) {
      auto next = rig.state.events.try_recv();
      if (next.status != base::RecvStatus::Value) return;
      if (auto* r = std::get_if<R>(&next.value->value)) held.push_back(std::move(*r));
    }
  }
  template <typename T>
  int held_count() {
    collect();
    int n = 0;
    for (const R& r : held)
      n += r.is<T>();
    return n;
  }
  // Delivers the first held reply of the kind; its on_reply result.
  template <typename T>
  bool deliver() {
    collect();
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (!it->is<T>()) continue;
      R r = std::move(*it);
      held.erase(it);
      return o.on_reply(r, services);
    }
    ADD_FAILURE() << "no reply of that kind is waiting";
    return false;
  }
  // Delivers every held reply in order; true when one finished the flow.
  bool deliver_all() {
    bool done = false;
    for (int guard = 0; guard < 100; ++guard) {
      collect();
      if (held.empty()) return done;
      R r = std::move(held.front());
      held.erase(held.begin());
      done |= o.on_reply(r, services);
    }
    return done;
  }
  bool poll(double t) {
    quon::element::Tx tx;
    return o.poll(services, tx, t);
  }
  int calls(const std::string& name) const { return rig.backend->count(name); }
  // Opens the flow and settles it on the step with the model ready and the profile answered.
  void open_at(size_t step, bool permissions = true) {
    o.open(services);
    o.has_permission_step = permissions;
    deliver_all();
    poll(o.now);
    o.choose_work(0);
    o.choose_role(0);
    o.mic_permission = kGranted;
    o.accessibility_permission = kGranted;
    while (o.step < step) {
      o.next(services);
      deliver_all();
    }
  }
};

api::HistoryEntry entry(std::string text) {
  api::HistoryEntry e;
  e.text = std::move(text);
  return e;
}

TEST(Flow, OpenLoadsItsDataAndAPresentModelAdvancesOnTheNextPoll) {
  Flow f;
  f.rig.backend->inner->prepare_local_stt_model();  // the model is present
  f.o.now = 7;
  f.o.step = 3;
  f.o.work = 2;
  f.o.open(f.services);
  EXPECT_EQ(f.o.now, 7);  // the clock survives the reset
  EXPECT_EQ(f.o.step, 0u);
  EXPECT_FALSE(f.o.work);
  EXPECT_EQ(f.o.step_count(), 6u);
  EXPECT_TRUE(f.o.model.is(ModelState::Kind::Preparing));
  EXPECT_EQ(f.held_count<R::Settings>(), 1);
  EXPECT_EQ(f.held_count<R::Permissions>(), 1);
  EXPECT_EQ(f.calls("prepare_local_stt_model"), 0);
  EXPECT_FALSE(f.o.gate_passes());
  f.o.next(f.services);  // Continue before the model is ready does nothing
  EXPECT_EQ(f.o.step, 0u);
  f.deliver_all();
  EXPECT_EQ(f.o.mic_permission, kGranted);  // the mock grants both
  EXPECT_EQ(f.o.hotkey_text, f.rig.backend->inner->engine_snapshot().hotkey);
  quon::element::Tx tx;
  EXPECT_TRUE(f.o.poll(f.services, tx, 7.1));
  EXPECT_EQ(f.o.step_kind(), StepKind::Profile);
  ASSERT_TRUE(tx.spring);
  EXPECT_EQ(*tx.spring, (std::array<float, 2>{0.55f, 0}));
  ASSERT_TRUE(tx.layout_curve);
  EXPECT_EQ(tx.layout_curve->curve.duration(), 0.55f);
  EXPECT_FALSE(f.o.back_allowed());  // not back to the ready model step
}

TEST(Flow, AMissingModelIsPreparedAndAFailureWithoutTextGetsTheDefaultMessage) {
  Flow f;
  f.rig.backend->model_failure = " ";
  f.o.open(f.services);
  EXPECT_EQ(f.calls("prepare_local_stt_model"), 1);
  f.deliver_all();
  EXPECT_TRUE(f.o.model.is(ModelState::Kind::Failed));
  EXPECT_EQ(f.o.model.message, "Falha ao baixar o modelo.");
  EXPECT_FALSE(f.o.gate_passes());
  f.poll(1);
  EXPECT_EQ(f.o.step, 0u);
  f.rig.backend->model_failure.reset();
  f.o.progress_phase = 0;
  f.o.displayed_progress = 0.5f;
  f.o.retry_model(f.services);
  EXPECT_TRUE(f.o.model.is(ModelState::Kind::Preparing));
  EXPECT_EQ(f.o.progress_phase, kPhaseConnecting);
  EXPECT_EQ(f.o.displayed_progress, 0);
  f.deliver_all();
  EXPECT_TRUE(f.o.model.is(ModelState::Kind::Ready));
}

TEST(Flow, ProgressIsRecordedWhilePreparingAndEasedTowardsItsTarget) {
  Flow f;
  f.o.model.kind = ModelState::Kind::Preparing;
  f.o.now = 4;
  f.o.on_progress({true, 1000, 100});
  f.o.now = 5;
  f.o.on_progress({true, 1000, 500});
  EXPECT_TRUE(f.o.download_started);
  EXPECT_EQ(f.o.download_start_time, 4);
  EXPECT_EQ(f.o.download_start_bytes, 100u);
  EXPECT_EQ(f.o.progress_done, 500u);
  // 15 % of the way per poll: 0.075, then 0.13875 (0.075 + 0.425 × 0.15).
  EXPECT_TRUE(f.poll(5.1));
  EXPECT_NEAR(f.o.displayed_progress, 0.075f, 1e-6);
  f.poll(5.2);
  EXPECT_NEAR(f.o.displayed_progress, 0.13875f, 1e-6);
  for (int i = 0; i < 100; ++i)
    f.poll(5.3 + i * 0.01);
  EXPECT_EQ(f.o.displayed_progress, 0.5f);  // snapped once within 0.0005
  f.o.model.kind = ModelState::Kind::Ready;
  f.o.on_progress({true, 1000, 900});
  EXPECT_EQ(f.o.progress_done, 500u);  // ignored once the model is ready
}

TEST(Flow, TheProfileGatesContinueAndANewAreaClearsTheRole) {
  Flow f;
  f.open_at(1);
  f.o.work.reset();
  f.o.role.reset();
  f.o.next(f.services);
  EXPECT_EQ(f.o.step, 1u);
  f.o.choose_work(3);
  f.o.choose_role(2);
  f.o.choose_work(3);
  EXPECT_EQ(f.o.role, 2u);  // the same area keeps the role
  f.o.choose_work(4);
  EXPECT_FALSE(f.o.role);
  f.o.next(f.services);
  EXPECT_EQ(f.o.step, 1u);
  f.o.choose_role(0);
  f.o.next(f.services);
  EXPECT_EQ(f.o.step_kind(), StepKind::Permissions);
  EXPECT_TRUE(f.o.back_allowed());
}

TEST(Flow, PermissionRequestsRunOneAtATimeAndMissingGrantsAreUndecided) {
  Flow f;
  f.open_at(2);
  f.o.mic_permission = kDenied;
  EXPECT_FALSE(f.o.gate_passes());
  f.o.request_permissions(f.services);
  f.o.request_permissions(f.services);  // pending: ignored
  EXPECT_EQ(f.calls("request_permissions"), 1);
  f.held.clear();
  f.collect();
  ASSERT_EQ(f.held.size(), 1u);
  f.held.front() = R{R::PermissionRequest{api::OnboardingStatus{.microphone_granted = true}}};
  f.deliver_all();
  EXPECT_FALSE(f.o.permission_request_pending);
  EXPECT_EQ(f.o.mic_permission, kGranted);
  EXPECT_EQ(f.o.accessibility_permission, kUndecided);
  f.o.on_reply(R{R::PermissionRequest{std::unexpected("no")}}, f.services);
  EXPECT_EQ(f.o.mic_permission, kUndecided);
  f.o.has_permission_step = false;
  f.o.request_permissions(f.services);
  EXPECT_EQ(f.calls("request_permissions"), 1);
}

TEST(Flow, TheMicrophoneStepRunsTheMeterAndSchedulesASave) {
  Flow f;
  f.open_at(2);
  const int saves = f.calls("save_settings");
  f.o.now = 10;
  f.o.next(f.services);
  EXPECT_EQ(f.o.step_kind(), StepKind::Microphone);
  EXPECT_TRUE(f.o.immersive_target);
  EXPECT_TRUE(f.o.immersive_shown);
  EXPECT_TRUE(f.o.meter_running);
  EXPECT_EQ(f.rig.backend->meter_devices(), std::vector<std::string>{"<default>"});
  EXPECT_TRUE(f.o.save_scheduled);
  EXPECT_EQ(f.o.save_deadline, 10.35);
  f.poll(10.3);
  EXPECT_EQ(f.calls("save_settings"), saves);
  f.poll(10.35);
  EXPECT_EQ(f.calls("save_settings"), saves + 1);
  EXPECT_FALSE(f.o.save_scheduled);
  // Choosing another microphone restarts the meter on it and schedules another save.
  f.deliver_all();
  f.o.mic_list_open = true;
  f.o.select_mic("USB", f.services);
  EXPECT_FALSE(f.o.mic_list_open);
  EXPECT_EQ(f.rig.backend->meter_devices(), (std::vector<std::string>{"<default>", "USB"}));
  EXPECT_EQ(f.o.save_deadline, 10.7);
  f.o.select_mic("USB", f.services);  // the same one: nothing more
  EXPECT_EQ(f.rig.backend->meter_devices().size(), 2u);
}

TEST(Flow, LevelsAreAskedAtMostEvery120MsAndTheHistoryTicksAt60Hz) {
  Flow f;
  f.open_at(2);
  f.o.now = 20;
  f.o.next(f.services);  // the microphone step
  f.deliver_all();
  const int base = f.calls("mic_meter_level");
  f.poll(20);
  EXPECT_EQ(f.calls("mic_meter_level"), base + 1);
  f.poll(20.05);  // pending
  f.o.on_reply(R{R::MeterLevel{0.3125f}}, f.services);
  f.poll(20.1);  // answered, but not yet 0.12 s on
  EXPECT_EQ(f.calls("mic_meter_level"), base + 1);
  f.poll(20.12);
  EXPECT_EQ(f.calls("mic_meter_level"), base + 2);
  // 0.3125 × 3.2 = 1: a full bar is the newest.
  EXPECT_EQ(f.o.history.back(), 1.0f);
  // A gap of 200 ms: four ticks, then the clock jumps to now.
  f.o.on_reply(R{R::MeterLevel{0.0f}}, f.services);
  const double before = f.o.meter_clock;
  f.poll(before + 0.2);
  EXPECT_EQ(f.o.meter_clock, before + 0.2);
  for (size_t i = 12; i < 16; ++i)
    EXPECT_EQ(f.o.history[i], 0.08f) << i;  // a level of 0 is the floor
  EXPECT_EQ(f.o.history[11], 1.0f);
}

TEST(Flow, LevelBarsFollowThePowerCurve) {
  struct Case {
    float level, bar;
  };
  // min((3.2 l)^0.7, 1), floored at 0.08, evaluated in double precision with Python.
  const Case cases[] = {{-1, 0.08f},       {0, 0.08f},   {0.001f, 0.08f},
                        {0.1f, 0.450407f}, {0.3125f, 1}, {0.9f, 1}};
  for (const Case& c : cases)
    EXPECT_NEAR(onboarding::level_bar(c.level), c.bar, 1e-5) << c.level;
}

TEST(Flow, AMeterThatFailsToStartShowsTheIdleWaveAndAsksNoLevels) {
  Flow f;
  f.rig.backend->meter_failure = "busy";
  f.open_at(2);
  f.o.now = 30;
  f.o.next(f.services);
  f.deliver_all();
  EXPECT_TRUE(f.o.meter_failed);
  const int levels = f.calls("mic_meter_level");
  for (int i = 0; i < 20; ++i)
    f.poll(30 + i * 0.05);
  EXPECT_EQ(f.calls("mic_meter_level"), levels);
  for (double t : {0.0, 1.3, 7.77}) {
    for (float b : f.o.bars(t)) {
      EXPECT_GE(b, 0.1f);
      EXPECT_LE(b, 0.26f + 1e-6f);
    }
  }
  // The idle wave at t = 0: max(0.18 + 0.08 sin(0.55 i), 0.1).
  EXPECT_NEAR(f.o.bars(0)[3], 0.18 + 0.08 * std::sin(1.65), 1e-6);
  // Without a meter every bar is 0.12.
  f.o.meter_running = false;
  for (float b : f.o.bars(2))
    EXPECT_EQ(b, 0.12f);
}

TEST(Flow, LeavingTheMicrophoneStepBeforeTheMeterStartedStopsItWhenTheReplyComes) {
  Flow f;
  f.open_at(2);
  f.o.next(f.services);
  ASSERT_EQ(f.o.step_kind(), StepKind::Microphone);
  f.o.back(f.services);
  EXPECT_FALSE(f.o.meter_running);
  EXPECT_FALSE(f.o.save_scheduled);
  const int stops = f.calls("stop_mic_meter");
  f.deliver<R::MeterStarted>();
  EXPECT_EQ(f.calls("stop_mic_meter"), stops + 1);
  // The panel shrinks first; the content switches 0.14 s later.
  EXPECT_FALSE(f.o.immersive_target);
  EXPECT_TRUE(f.o.immersive_shown);
  EXPECT_TRUE(f.o.layout_timer_armed);
  f.poll(f.o.now + 0.1);
  EXPECT_TRUE(f.o.immersive_shown);
  EXPECT_TRUE(f.poll(f.o.now + 0.05));
  EXPECT_FALSE(f.o.immersive_shown);
}

TEST(Flow, ABlankHotkeyBlocksContinueAndIsSavedAsTheDefault) {
  for (bool permissions : {true, false}) {
    SCOPED_TRACE(permissions);
    Flow f;
    f.open_at(permissions ? 3 : 2, permissions);
    ASSERT_EQ(f.o.step_kind(), StepKind::Microphone);
    f.deliver_all();
    f.o.hotkey_text = "  ";
    f.o.next(f.services);
    EXPECT_EQ(f.o.step_kind(), StepKind::Microphone);
    f.o.persist(f.services, false);
    f.deliver_all();
    EXPECT_EQ(f.rig.backend->inner->engine_snapshot().hotkey,
              permissions ? "Right Alt" : "Right Ctrl");
    EXPECT_EQ(f.rig.backend->inner->engine_snapshot().prompt_mode, "fast");
  }
}

TEST(Flow, QuickSavesWaitForTheOneInFlightAndSendOneFollowUp) {
  for (int extra : {1, 2}) {
    SCOPED_TRACE(extra);
    Flow f;
    f.o.persist(f.services, false);
    for (int i = 0; i < extra; ++i)
      f.o.persist(f.services, false);
    EXPECT_EQ(f.calls("save_settings"), 1);
    EXPECT_TRUE(f.o.save_again);
    f.deliver<R::Saved>();
    EXPECT_EQ(f.calls("save_settings"), 2);
    EXPECT_FALSE(f.o.save_again);
    f.deliver<R::Saved>();
    EXPECT_EQ(f.calls("save_settings"), 2);
    EXPECT_FALSE(f.o.save_in_flight);
  }
}

TEST(Flow, ACompletingSaveAskedForDuringAnotherSaveStillFinishesTheFlow) {
  Flow f;
  api::SettingsUpdate reset;
  reset.macos_onboarding_completed = false;
  ASSERT_TRUE(f.rig.backend->inner->save_settings(reset));
  f.open_at(5);
  ASSERT_EQ(f.o.step_kind(), StepKind::Practice);
  f.deliver_all();
  EXPECT_FALSE(f.rig.backend->inner->onboarding_status()->completed);
  const int saves = f.calls("save_settings");
  f.o.persist(f.services, false);  // a save already in flight
  f.o.next(f.services);            // Concluir
  EXPECT_TRUE(f.o.finishing);
  EXPECT_TRUE(f.o.save_again);
  EXPECT_EQ(f.calls("save_settings"), saves + 1);
  EXPECT_FALSE(f.deliver<R::Saved>());  // the earlier save: the follow-up goes out
  EXPECT_EQ(f.calls("save_settings"), saves + 2);
  EXPECT_TRUE(f.deliver<R::Saved>());  // the follow-up marks the flow completed and ends it
  EXPECT_TRUE(f.rig.backend->inner->onboarding_status()->completed);
}

TEST(Flow, AFailedCompletingSaveShowsItsMessageAndASecondAttemptFinishes) {
  Flow f;
  f.open_at(5);
  f.deliver_all();
  f.rig.backend->save_failures = {"disco cheio"};
  f.o.next(f.services);
  EXPECT_FALSE(f.deliver<R::Saved>());
  EXPECT_EQ(f.o.save_error, "disco cheio");
  EXPECT_FALSE(f.o.finishing);
  EXPECT_FALSE(f.o.completion_requested);
  EXPECT_TRUE(f.o.gate_passes());
  f.rig.backend->save_failures = {" "};
  f.o.next(f.services);
  EXPECT_FALSE(f.deliver<R::Saved>());
  EXPECT_EQ(f.o.save_error, "Não foi possível salvar as preferências.");
  f.o.next(f.services);
  f.o.next(f.services);  // finishing: ignored
  EXPECT_EQ(f.held_count<R::Saved>(), 1);
  EXPECT_TRUE(f.deliver<R::Saved>());
  EXPECT_TRUE(f.o.save_error.empty());
}

TEST(Flow, TheHotkeyStepPausesTheHotkeysAndLeavingItWhileCapturingResumesThem) {
  Flow f;
  testing::ScriptedKeys keys;
  f.o.capture.source = keys.source();
  f.open_at(4);
  ASSERT_EQ(f.o.step_kind(), StepKind::Hotkey);
  EXPECT_EQ(f.rig.backend->pauses().back(), true);
  quon::element::Tx tx;
  f.o.poll(f.services, tx, f.o.now + 1);
  EXPECT_FALSE(tx.wakes.empty());  // always awake on this step
  f.o.begin_capture(f.services);
  keys.set({hotkey::HotkeyToken::letter('K')});
  EXPECT_TRUE(f.poll(f.o.now + 0.016));
  EXPECT_EQ(f.o.capture.captured, std::vector{hotkey::HotkeyToken::letter('K')});
  const size_t pauses = f.rig.backend->pauses().size();
  f.o.back(f.services);
  EXPECT_FALSE(f.o.capturing());
  EXPECT_TRUE(f.o.capture.captured.empty());
  ASSERT_EQ(f.rig.backend->pauses().size(), pauses + 1);
  EXPECT_EQ(f.rig.backend->pauses().back(), false);
}

// The poll samples the held keys on the hotkey step: it redraws when the held or captured keys
// change, and the release of the last captured key ends the capture with the binding saved.
TEST(Flow, ThePollRecordsAHotkeyFromTheKeysHeld) {
  using K = hotkey::HotkeyToken::Kind;
  const hotkey::HotkeyToken ctrl{K::LeftCtrl}, shift{K::LeftShift},
      k = hotkey::HotkeyToken::letter('K');
  Flow f;
  testing::ScriptedKeys keys;
  f.o.capture.source = keys.source();
  f.open_at(4);
  const std::string kept = f.o.hotkey_text;
  ASSERT_NE(kept, "Ctrl + Shift + K");
  double t = f.o.now;
  const auto poll = [&] { return f.poll(t += 0.016); };
  // Not capturing: the held keys are followed (they light the caps), nothing is recorded.
  keys.set({shift});
  EXPECT_TRUE(poll());
  EXPECT_EQ(f.o.capture.down, std::vector{shift});
  EXPECT_FALSE(poll());
  keys.set({});
  EXPECT_TRUE(poll());
  EXPECT_EQ(f.o.hotkey_text, kept);

  f.o.begin_capture(f.services);
  const int saves = f.calls("save_settings");
  EXPECT_FALSE(poll());  // nothing pressed yet
  const std::vector<std::vector<hotkey::HotkeyToken>> presses = {
      {ctrl}, {ctrl, shift}, {ctrl, shift, k}, {shift, k}, {k}};
  for (const auto& held : presses) {
    keys.set(held);
    EXPECT_TRUE(poll());
    EXPECT_TRUE(f.o.capturing());
  }
  EXPECT_EQ(f.o.hotkey_text, kept);
  keys.set({});
  EXPECT_TRUE(poll());
  EXPECT_FALSE(f.o.capturing());
  EXPECT_EQ(f.o.hotkey_text, "Ctrl + Shift + K");
  EXPECT_EQ(f.calls("save_settings"), saves + 1);
  EXPECT_EQ(f.rig.backend->pauses().back(), false);
  EXPECT_FALSE(poll());  // idle again: an unchanged sample is no redraw
}

TEST(Flow, APracticeDictationShowsItsStatusAndThenItsTranscript) {
  Flow f;
  f.open_at(5);
  ASSERT_EQ(f.o.step_kind(), StepKind::Practice);
  EXPECT_EQ(f.rig.backend->pauses().back(), false);
  f.deliver_all();
  api::EngineSnapshot s;
  s.is_recording = true;
  f.o.on_snapshot(s, f.services);
  EXPECT_EQ(f.o.practice_status, "Ouvindo…");
  s.is_recording = false;
  s.is_processing = true;
  f.o.on_snapshot(s, f.services);
  EXPECT_EQ(f.o.practice_status, "Transcrevendo…");
  s.is_processing = false;
  f.o.on_snapshot(s, f.services);
  EXPECT_TRUE(f.o.practice_status.empty());
  EXPECT_EQ(f.held_count<R::LastTranscript>(), 1);
  f.held.clear();
  f.o.on_reply(R{R::LastTranscript{std::vector<api::HistoryEntry>{entry("  olá mundo \n")}}},
               f.services);
  EXPECT_EQ(f.o.practice_transcript, "olá mundo");
  f.o.on_reply(R{R::LastTranscript{std::vector<api::HistoryEntry>{entry(" ")}}}, f.services);
  EXPECT_EQ(f.o.practice_transcript, "olá mundo");
  f.o.on_snapshot(s, f.services);  // idle again without a dictation: nothing asked
  EXPECT_EQ(f.held_count<R::LastTranscript>(), 0);
}

}  // namespace onboarding_test
}  // namespace vorlane::views
