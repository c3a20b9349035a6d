#pragma once
// The two questions off Windows: a panel that the program draws in its own skin over the
// dimmed window and that takes the mouse and the keyboard until it is answered. This part
// only knows the panel (its answers, focus, layout and look); the window runs it modally.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/draw.h"

namespace ui {

// The panel's answers; which of them a question offers is its own.
enum PanelAnswer : int32_t { ANSWER_NONE, ANSWER_YES, ANSWER_NO, ANSWER_RETRY, ANSWER_CANCEL };

struct QuestionButton {
  std::string label;
  PanelAnswer answer = ANSWER_NONE;
  char key = 0;  // the letter that answers it directly (lower case)
};

struct Question {
  std::string caption;
  std::vector<std::string> lines;
  std::vector<QuestionButton> buttons;
  // Esc, and a window closed without an answer: the choice that changes nothing.
  PanelAnswer cancel_answer = ANSWER_NONE;
  int32_t focus = 0;  // the button Enter chooses
  int32_t hover = -1;
  int32_t pressed = -1;
  bool answered = false;
  PanelAnswer answer = ANSWER_NONE;
  // The window's scale, which the panel is laid out at.
  double scale = 1.0;
};

// STOP_QUESTION with Yes and No, No chosen by Enter.
Question stop_question();
// GAME_RUNNING_QUESTION with Retry (chosen by Enter) and Cancel.
Question game_running_question();

enum class QuestionKey { Enter, Escape, Tab, BackTab, Left, Right, Letter };

// Enter answers the focused button, Esc the cancel answer, Tab/Right and Shift+Tab/Left move
// the focus round the buttons, a button's letter answers it.
void question_key(Question& q, QuestionKey key, char letter);
// A click answers the button it was pressed and released on; a press also focuses it.
void question_pointer_move(Question& q, int32_t x, int32_t y);
void question_press(Question& q, int32_t x, int32_t y);
void question_release(Question& q, int32_t x, int32_t y);
void answer_question(Question& q, PanelAnswer answer);

struct QuestionLayout {
  Rect panel;
  Rect caption;
  std::vector<Rect> text_lines;
  std::vector<Rect> buttons;
};

// Centred on the window's frame, at the question's scale.
QuestionLayout question_layout(const Question& q);
// The button at a point, -1 for none.
int32_t question_hit(const Question& q, int32_t x, int32_t y);

// Over a painted window: dims the frame's interior and draws the panel on it.
void paint_question(const Question& q, const Skin& skin, const Surface& surface);

}  // namespace ui
