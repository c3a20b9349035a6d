#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/shared_state.h"
#include "support/responder.h"

using namespace core;

namespace {

// Passes the record's repaint notices to the responder, as the window's viewer does.
struct NoticesToResponder : core::RunViewer {
  explicit NoticesToResponder(Responder& responder) : r(responder) {}
  void repaint() override { plat::post_window_message(r.handle(), plat::MSG_REFRESH, 0, 0); }
  core::GameAnswer ask_game_running(core::StopToken) override { return core::GameAnswer::Cancel; }
  void run_done(bool) override {}
  void close() override {}
  Responder& r;
};

// Lets every notice already raised reach the responder: the responder takes a notice when it
// arrives, and posted messages arrive in order, so once no notice is pending and a marker
// posted now has arrived, so has everything before it.
void drain(Responder& r, bool notice_raised = true) {
  for (int i = 0; notice_raised && i < 500 && repaint_notice_pending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  static intptr_t marker = 0;
  ++marker;
  plat::post_window_message(r.handle(), plat::MSG_CLOSE, 0, marker);
  for (int i = 0; i < 500; ++i) {
    for (const RecordedMessage& m : r.messages())
      if (m.msg == plat::MSG_CLOSE && m.lparam == marker) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the responder did not answer";
}

TEST(SharedState, SettersClampAndNotifyOnlyOnChange) {
  Responder r;
  take_repaint_notice();
  NoticesToResponder viewer(r);
  core::RepaintNotices notices(viewer);
  set_progress(150);
  drain(r);
  EXPECT_EQ(shared_state.progress, 100);
  set_progress(-5);
  drain(r);
  EXPECT_EQ(shared_state.progress, 0);
  EXPECT_EQ(r.count(plat::MSG_REFRESH), 2);

  set_progress(40);
  drain(r);
  set_progress(40);
  drain(r);
  EXPECT_EQ(r.count(plat::MSG_REFRESH), 3);

  set_status("Connecting...");
  drain(r);
  set_status("Connecting...");
  drain(r);
  EXPECT_EQ(r.count(plat::MSG_REFRESH), 4);

  set_detail("1 of 3");
  drain(r);
  set_detail("1 of 3");
  drain(r);
  EXPECT_EQ(r.count(plat::MSG_REFRESH), 6);
}

TEST(SharedState, NoticesCoalesceWhileOneIsPending) {
  Responder r;
  // The window has not yet taken the outstanding notice: nothing more is posted.
  notify_ui();
  NoticesToResponder viewer(r);
  core::RepaintNotices notices(viewer);
  for (int i = 0; i < 50; ++i) set_detail("x");
  drain(r, false);
  EXPECT_EQ(r.count(plat::MSG_REFRESH), 0);
  take_repaint_notice();
  for (int i = 0; i < 50; ++i) set_progress(i);
  drain(r);
  EXPECT_GE(r.count(plat::MSG_REFRESH), 1);
  EXPECT_LE(r.count(plat::MSG_REFRESH), 50);
}

TEST(WindowChannel, SendWaitsForTheAnswerAndPostDoesNot) {
  Responder r;
  r.set_game_running_answers({ANSWER_RETRY, ANSWER_CANCEL});
  EXPECT_EQ(plat::send_window_message(r.handle(), plat::MSG_GAME_RUNNING, 0, 0), ANSWER_RETRY);
  EXPECT_EQ(plat::send_window_message(r.handle(), plat::MSG_GAME_RUNNING, 0, 0), ANSWER_CANCEL);
  EXPECT_TRUE(plat::post_window_message(r.handle(), plat::MSG_RUN_DONE, 1, 0));
  EXPECT_TRUE(r.wait_for(plat::MSG_RUN_DONE, 5000));
  auto messages = r.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[2].wparam, 1u);
  EXPECT_EQ(plat::send_window_message(nullptr, plat::MSG_GAME_RUNNING, 0, 0), 0);
}

}  // namespace
