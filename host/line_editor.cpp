// The terminal's line editor over libedit. The up and down arrows (and Ctrl+P, Ctrl+N) are our
// own functions over the command history store, so that browsing follows the store's rules (the
// command being typed is kept when browsing starts, the ends repeat); libedit's own history list
// mirrors the store's entries for its incremental search (Ctrl+R).
//
// Owns the EditLine, libedit's history list and the store, all freed by LineEditorClose. The one
// process-wide value is the flag that a SIGWINCH handler sets: the window size is read again
// before the next line.
#include "host/line_editor.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include <langinfo.h>

#include <histedit.h>
#include <signal.h>

#include "host/command_history.h"

struct LineEditor {
  EditLine *el = nullptr;
  History *list = nullptr; // libedit's copy of the entries, searched by Ctrl+R
  const char *prompt = "";
  uint32_t store[kHistDefaultWords];
};

namespace {

volatile std::sig_atomic_t gWindowChanged = 0;

void onWindowChange(int) { gWindowChanged = 1; }

bool characterSetIsUtf8() {
  const char *set = nl_langinfo(CODESET);
  return set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

// The editor decodes the keys typed in the character set of the locale's LC_CTYPE and hands the
// line over in it; the engine takes UTF-8. The user's locale is taken when it is UTF-8, else
// C.UTF-8 (a terminal of today sends UTF-8 even where the locale is left at "C"). Nothing else
// of the locale is taken: numbers are read and written the same everywhere.
void useUtf8Characters() {
  if (characterSetIsUtf8()) return;
  if (std::setlocale(LC_CTYPE, "") != nullptr && characterSetIsUtf8()) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) std::setlocale(LC_CTYPE, "C");
}

LineEditor *editorOf(EditLine *el) {
  void *data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<LineEditor *>(data);
}

const char *promptOf(EditLine *el) { return editorOf(el)->prompt; }

void mirrorEntry(LineEditor *editor, int32_t index) {
  const char *text = nullptr;
  int32_t length = 0;
  HistGet(editor->store, index, &text, &length);
  HistEvent event;
  if (text != nullptr) history(editor->list, &event, H_ENTER, text);
}

// Replaces the whole line being edited by text. Moves and deletions count characters, so the
// line is measured in its wide form (its narrow form counts the bytes of UTF-8).
void replaceLine(EditLine *el, const char *text) {
  const LineInfoW *li = el_wline(el);
  el_cursor(el, static_cast<int>(li->lastchar - li->cursor));
  li = el_wline(el);
  el_wdeletestr(el, static_cast<int>(li->cursor - li->buffer));
  el_insertstr(el, text);
}

unsigned char browse(EditLine *el, bool up) {
  LineEditor *editor = editorOf(el);
  const LineInfo *li = el_line(el);
  const std::string typed(li->buffer, static_cast<size_t>(li->lastchar - li->buffer));
  const char *text = typed.empty() ? nullptr : typed.c_str();
  int32_t length = typed.empty() ? 0 : static_cast<int32_t>(typed.size()) + 1;
  const int32_t before = HistCount(editor->store);
  if (up) HistUp(editor->store, &text, &length);
  else HistDown(editor->store, &text, &length);
  if (HistCount(editor->store) > before) mirrorEntry(editor, HistCount(editor->store) - 1);
  if (text == nullptr) return CC_REFRESH_BEEP;
  replaceLine(el, text);
  return CC_REDISPLAY;
}

bool isNewest(LineEditor *editor, const std::string &command) {
  const char *text = nullptr;
  int32_t length = 0;
  HistGet(editor->store, HistCount(editor->store) - 1, &text, &length);
  return text != nullptr && command.compare(text) == 0;
}

unsigned char historyUp(EditLine *el, int) { return browse(el, true); }
unsigned char historyDown(EditLine *el, int) { return browse(el, false); }

} // namespace

LineEditor *LineEditorOpen(std::FILE *in, std::FILE *out, std::FILE *err) {
  useUtf8Characters();
  LineEditor *editor = new LineEditor;
  HistInit(editor->store, kHistDefaultWords);
  editor->el = el_init("zr", in, out, err);
  editor->list = history_init();
  if (editor->el == nullptr || editor->list == nullptr) {
    LineEditorClose(editor);
    return nullptr;
  }
  HistEvent event;
  history(editor->list, &event, H_SETSIZE, kHistDefaultWords / 32);
  EditLine *el = editor->el;
  el_set(el, EL_CLIENTDATA, editor);
  el_set(el, EL_EDITOR, "emacs");
  el_set(el, EL_PROMPT, promptOf);
  el_set(el, EL_HIST, history, editor->list);
  // The wide form keeps the names as given (the narrow one copies them and never frees them).
  el_wset(el, EL_ADDFN, L"zr-history-up", L"Older command", historyUp);
  el_wset(el, EL_ADDFN, L"zr-history-down", L"Newer command", historyDown);
  static const char *const upKeys[] = {"\033[A", "\033OA", "^P"};
  static const char *const downKeys[] = {"\033[B", "\033OB", "^N"};
  for (const char *key : upKeys) el_set(el, EL_BIND, key, "zr-history-up", nullptr);
  for (const char *key : downKeys) el_set(el, EL_BIND, key, "zr-history-down", nullptr);
  el_set(el, EL_BIND, "^R", "em-inc-search-prev", nullptr);

  struct sigaction action {};
  action.sa_handler = onWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART; // a resize never interrupts the line being typed
  sigaction(SIGWINCH, &action, nullptr);
  return editor;
}

void LineEditorClose(LineEditor *editor) {
  if (editor == nullptr) return;
  if (editor->el != nullptr) el_end(editor->el);
  if (editor->list != nullptr) history_end(editor->list);
  delete editor;
}

int32_t LineEditorRead(LineEditor *editor, const char *prompt, std::string *line) {
  line->clear();
  editor->prompt = prompt;
  HistHome(editor->store);
  if (gWindowChanged) {
    gWindowChanged = 0;
    el_resize(editor->el);
  }
  int count = 0;
  errno = 0;
  const char *text = el_gets(editor->el, &count);
  if (text == nullptr) return count < 0 && errno == EINTR ? -1 : 0;
  line->assign(text, static_cast<size_t>(count > 0 ? count : 0));
  if (!line->empty() && line->back() == '\n') line->pop_back();
  return 1;
}

void LineEditorRemember(LineEditor *editor, const std::string &command) {
  if (command.empty() || isNewest(editor, command)) return; // a repeat is not stored again
  HistPut(editor->store, command.c_str(), static_cast<int32_t>(command.size()) + 1);
  if (isNewest(editor, command)) mirrorEntry(editor, HistCount(editor->store) - 1);
}

uint32_t *LineEditorHistory(LineEditor *editor) { return editor->store; }

void LineEditorHistoryChanged(LineEditor *editor) {
  HistEvent event;
  history(editor->list, &event, H_CLEAR);
  for (int32_t i = 0; i < HistCount(editor->store); ++i) mirrorEntry(editor, i);
}
