#include "ui/win32/taskbar.h"

#include <shobjidl.h>

#include "ui/window.h"

namespace ui {

namespace {

ITaskbarList3* taskbar = nullptr;
// Asked for once per window: a system without the interface stays without it.
bool taskbar_asked = false;
bool progress_set = false;
RunProgress shown;
ProgressOutcome outcome = ProgressOutcome::NotAsked;

ITaskbarList3* taskbar_list() {
  if (taskbar_asked) return taskbar;
  taskbar_asked = true;
  void* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) return nullptr;
  taskbar = static_cast<ITaskbarList3*>(list);
  if (FAILED(taskbar->HrInit())) release_taskbar();
  return taskbar;
}

TBPFLAG flag_of(RunShown shown_state) {
  switch (shown_state) {
    case RunShown::Busy:
      return TBPF_INDETERMINATE;
    case RunShown::Bar:
      return TBPF_NORMAL;
    case RunShown::Failed:
      return TBPF_ERROR;
    case RunShown::Nothing:
      break;
  }
  return TBPF_NOPROGRESS;
}

// A method the system only stubs counts as the service missing, not as a failure.
ProgressOutcome outcome_of(HRESULT result) {
  if (SUCCEEDED(result)) return ProgressOutcome::Shown;
  return result == E_NOTIMPL ? ProgressOutcome::Unavailable : ProgressOutcome::Refused;
}

void apply(HWND window) {
  ITaskbarList3* list = taskbar_list();
  if (list == nullptr) {
    outcome = ProgressOutcome::Unavailable;
    return;
  }
  HRESULT result = list->SetProgressState(window, flag_of(shown.shown));
  // A value is what a normal or an error bar shows; it would turn a busy marker into a bar.
  if (SUCCEEDED(result) && (shown.shown == RunShown::Bar || shown.shown == RunShown::Failed))
    result = list->SetProgressValue(window, static_cast<ULONGLONG>(shown.percent), 100);
  outcome = outcome_of(result);
}

}  // namespace

UINT taskbar_button_created_message() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
  return message;
}

void taskbar_button_created(HWND window) {
  if (progress_set) apply(window);
}

void release_taskbar() {
  if (taskbar != nullptr) taskbar->Release();
  taskbar = nullptr;
  taskbar_asked = false;
  progress_set = false;
  shown = RunProgress{};
}

void show_run_progress(plat::WindowHandle window, const RunProgress& progress) {
  if (window == nullptr || (progress_set && progress == shown)) return;
  shown = progress;
  progress_set = true;
  apply(static_cast<HWND>(window));
}

ProgressOutcome last_progress_outcome() { return outcome; }

}  // namespace ui
