// The GTK 3 driver: dialog models as windows, boxes, the folder chooser with
// its rule per folder, the save dialog, screenshots, and the one source on
// GTK's loop that serves the thread's window messages and the dialogs up.
#include "platform/ui/gtk/GtkUiDriver.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageService.h"
#include "platform/ui/TerminalUiDriver.h"
#include "platform/win32/PathMap.h"

namespace {

// A Windows text with "&" mnemonics as it shows: "&&" is one "&", a single
// "&" marks the next letter and is dropped.
std::string ShownText(const CString& str) {
  // Walks the raw bytes, which leaves UTF-8 intact because "&" never occurs inside a multi-byte
  // sequence. "&Save" gives "Save", "A && B" gives "A & B", and a lone "&" at the end of the text
  // simply goes.
  std::string out;
  const std::string in = str.str();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&') {
      if (i + 1 < in.size() && in[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += in[i];
  }
  return out;
}

std::string Utf8(const std::string& text) { return qd::ui::GtkText(text); }
std::string Utf8(const CString& text) { return qd::ui::GtkText(text.str()); }

// A null host path and one that PathMap cannot express as a Windows path both come back as an
// empty string, so callers test IsEmpty() and need no separate error. The save dialog relies on
// this when the user cancels and there is no file name.
CString WindowsPathOf(const char* pszHost) {
  std::string win;
  if (pszHost == nullptr || !qd::win32::ToWindowsPath(pszHost, win)) return CString();
  return CString(win.c_str());
}

// The way back from WindowsPathOf, with the same convention: empty for an empty path or one
// without a host counterpart. Callers then leave the chooser in the folder GTK picked.
std::string HostPathOf(const CString& strWin) {
  std::string host;
  if (strWin.IsEmpty() || !qd::win32::ToHostPath(strWin.str(), host)) return std::string();
  return host;
}

// Cuts one image out of a strip in which all images lie side by side, so a row of the strip is cx
// * nCount pixels long. The caller owns the returned pixbuf and must unref it; a bad index or an
// empty image size gives nullptr.
GdkPixbuf* ImageOf(const QDImageListState& images, int nIndex) {
  if (nIndex < 0 || nIndex >= images.nCount || images.cx <= 0 || images.cy <= 0) return nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, images.cx, images.cy);
  if (pb == nullptr) return nullptr;
  const int stride = gdk_pixbuf_get_rowstride(pb);
  guchar* dst = gdk_pixbuf_get_pixels(pb);
  const size_t rowPixels = (size_t)images.cx * (size_t)images.nCount;
  for (int y = 0; y < images.cy; ++y)
    for (int x = 0; x < images.cx; ++x) {
      // With 3 images of 16 pixels' width, a strip row has 48 pixels; pixel x=5, y=2 of image 1 is
      // at 2*48 + 16 + 5 = 117. A position beyond the stored pixels reads as 0, which is fully
      // transparent.
      const size_t at = (size_t)y * rowPixels + (size_t)nIndex * (size_t)images.cx + (size_t)x;
      const uint32_t argb = at < images.pixels.size() ? images.pixels[at] : 0;
      guchar* p = dst + (size_t)y * (size_t)stride + (size_t)x * 4;
      // The source packs a pixel as 0xAARRGGBB in one integer, while a pixbuf wants the bytes in
      // the order R, G, B, A. The destination row is found by the stride, as a pixbuf may pad its
      // rows.
      p[0] = (guchar)(argb >> 16);
      p[1] = (guchar)(argb >> 8);
      p[2] = (guchar)argb;
      p[3] = (guchar)(argb >> 24);
    }
  return pb;
}

void SetAccessibleName(GtkWidget* w, const std::string& name) {
  if (AtkObject* acc = gtk_widget_get_accessible(w)) atk_object_set_name(acc, name.c_str());
}

// One screenshot asked for through CaptureTopWindow. It is held by shared_ptr from both the
// waiting caller and the queue, so a caller that gives up after its timeout leaves the GTK thread
// a valid object to write its result into. bDone and bOk are written under captureLock.
struct CaptureRequest {
  std::string strPath;
  bool bDone = false;
  bool bOk = false;
};

}  // namespace

// ---- the driver's state ------------------------------------------------------

struct ControlView {
  UINT nID = 0;
  QDControlKind kind = QDControlKind::Other;
  GtkWidget* outer = nullptr;  // what is placed (a scrolled window for views)
  GtkWidget* inner = nullptr;  // the entry, text view, tree view, button, label
  bool bMultiLine = false;
  // Starts at a value unlike an ordinary revision, so the first Refresh fills the tree. Afterwards
  // the rows are rebuilt only when the revision or the image list differs from what was shown
  // last.
  unsigned long nTreeRevision = (unsigned long)-1;
  // Kept for comparing addresses only and not dereferenced; it does not keep the image list alive.
  const QDImageListState* pImagesShown = nullptr;
};

// The window side of one running dialog. It lives on the stack of RunModal, and signal handlers
// hold plain pointers to it, so the window must be gone before RunModal returns.
struct DialogView {
  CGtkUiDriver::Impl* pImpl = nullptr;
  CDialog* pDlg = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  std::map<UINT, ControlView> controls;
  // Setting a label, check or text from code emits the same GTK signals as a user's action. The
  // handlers return at once while this is above zero, otherwise a refresh would be reported to the
  // model as user input.
  int nSyncing = 0;          // >0 while the view writes to its widgets
  bool bDirty = true;        // GTK thread
  UINT nFocusShown = (UINT)-1;
  bool bWasActive = false;
};

struct CGtkUiDriver::Impl {
  std::thread::id gtkThread;
  qd::ui::CWakeSignal signal;
  std::unique_ptr<qd::ui::CMessageService> pService;
  GSource* pSource = nullptr;
  // The last entry is the parent of the next window shown and the one a capture saves, so the
  // order must follow the stacking on screen.
  std::vector<GtkWidget*> windows;     // up, topmost last
  std::vector<DialogView*> dialogs;    // dialog views up
  // Set by the model's change observer and taken by Serve. It is atomic, so a model changed on
  // another thread can raise it without touching a widget or taking a lock.
  std::atomic<bool> bDialogsDirty{false};
  CTerminalUiDriver fallback;
  CString strShotDir;
  int nShot = 0;
  // Once set it is not cleared here, so each later Spin returns at once as well and boxes opened
  // during shutdown answer as if closed.
  bool bQuit = false;                  // a WM_QUIT was met: modal runs end
  std::mutex captureLock;              // guards captures and captureDone
  std::condition_variable captureDone;
  std::deque<std::shared_ptr<CaptureRequest>> captures;
  int nServing = 0;

  bool OnGtkThread() const { return std::this_thread::get_id() == gtkThread; }
  void Serve();
  void Refresh(DialogView& view);
  void BuildControl(DialogView& view, const QDControlState& state);
  void Show(GtkWidget* window, const char* pszWhat);
  void Hide(GtkWidget* window);
  void Spin(const std::function<bool()>& done);
  bool SaveWindow(GtkWidget* window, const std::string& path);
};

namespace {

// The source has to stay attached for the driver's whole life; returning G_SOURCE_REMOVE here
// would stop all later messages, refreshes and captures from being served.
gboolean OnWake(gint, GIOCondition, gpointer p) {
  static_cast<CGtkUiDriver::Impl*>(p)->Serve();
  return G_SOURCE_CONTINUE;
}

gboolean OnCaptureIdle(gpointer p) {
  auto* impl = static_cast<CGtkUiDriver::Impl*>(p);
  std::deque<std::shared_ptr<CaptureRequest>> todo;
  {
    // The queue is taken over under the lock and worked off without it, so threads can add
    // requests while a PNG is being written. If an idle and a direct call both come here, the
    // later one finds the queue empty and does nothing.
    std::lock_guard<std::mutex> lock(impl->captureLock);
    todo.swap(impl->captures);
  }
  for (auto& req : todo) {
    const bool ok = !impl->windows.empty() && impl->SaveWindow(impl->windows.back(), req->strPath);
    // The result is published under the lock that the waiting thread's predicate reads it with.
    // With no window up, the request still completes, as failed, so the caller does not wait out
    // its timeout.
    std::lock_guard<std::mutex> lock(impl->captureLock);
    req->bOk = ok;
    req->bDone = true;
  }
  impl->captureDone.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

void CGtkUiDriver::Impl::Serve() {
  // Cleared before the work is looked at: a Set that arrives while messages are being served then
  // wakes the loop once more. Clearing at the end could swallow it.
  signal.Clear();
  ++nServing;
  if (!qd::ui::ServeThreadMessages()) bQuit = true;
  // The dialogs' own messages (posted by other threads) run, and the
  // windows show what the models now hold.
  std::vector<DialogView*> up = dialogs;
  // Read and reset before the pumping, so a change made by a handler raises the flag anew and
  // brings another round instead of being wiped out.
  const bool bAllDirty = bDialogsDirty.exchange(false);
  for (DialogView* view : up) {
    view->pDlg->PumpMessages();
    if (bAllDirty || view->bDirty) Refresh(*view);
  }
  --nServing;
  bool bCaptures;
  {
    std::lock_guard<std::mutex> lock(captureLock);
    bCaptures = !captures.empty();
  }
  // After GTK has drawn what is pending (redraws run at a higher priority).
  if (bCaptures) g_idle_add(OnCaptureIdle, this);
}

bool CGtkUiDriver::Impl::SaveWindow(GtkWidget* window, const std::string& path) {
  GdkWindow* gw = gtk_widget_get_window(window);
  // A window that was never shown or is already destroyed has no mapped GDK window, and the
  // capture just fails. The delayed first-draw shot depends on this when its window closes early.
  if (gw == nullptr || !gtk_widget_get_mapped(window)) return false;
  // Waits until the X server has carried out the drawing requests sent so far, so the pixels read
  // next are the finished ones.
  gdk_display_sync(gdk_window_get_display(gw));
  const int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gw, 0, 0, w, h);
  if (pb == nullptr) return false;
  GError* err = nullptr;
  const bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", &err, nullptr) != FALSE;
  if (err) g_error_free(err);
  g_object_unref(pb);
  return ok;
}

namespace {

// Data of the first-draw handler, owned by the signal connection: the destroy notify given in Show
// deletes it when the handler is disconnected, at the latest with the window.
struct ShotTag {
  CGtkUiDriver::Impl* pImpl;
  std::string strPath;
};

gboolean OnFirstDraw(GtkWidget* window, cairo_t*, gpointer p) {
  auto* tag = static_cast<ShotTag*>(p);
  // "draw" comes with each repaint; the mark on the window lets only the first one schedule a
  // picture. The handler returns FALSE in both cases, so drawing goes on as usual.
  if (g_object_get_data(G_OBJECT(window), "qd-shot-done")) return FALSE;
  g_object_set_data(G_OBJECT(window), "qd-shot-done", GINT_TO_POINTER(1));
  // The draw is done once the handlers return: save from an idle after it.
  struct Pending {
    CGtkUiDriver::Impl* pImpl;
    GtkWidget* window;
    std::string strPath;
  };
  auto* pending = new Pending{tag->pImpl, window, tag->strPath};
  // The window may be closed before the idle runs. This reference keeps the object valid until
  // then, and the idle gives it back. The path is copied for the same reason, as the tag dies with
  // the signal connection.
  g_object_ref(window);
  g_idle_add(
      [](gpointer q) -> gboolean {
        auto* pend = static_cast<Pending*>(q);
        pend->pImpl->SaveWindow(pend->window, pend->strPath);
        g_object_unref(pend->window);
        delete pend;
        return G_SOURCE_REMOVE;
      },
      pending);
  return FALSE;
}

}  // namespace

void CGtkUiDriver::Impl::Show(GtkWidget* window, const char* pszWhat) {
  // Must come before the push_back below: back() is still the window underneath here, which
  // becomes the parent. Afterwards it would be the new window itself.
  if (!windows.empty()) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(windows.back()));
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), windows.empty() ? GTK_WIN_POS_CENTER : GTK_WIN_POS_CENTER_ON_PARENT);
  windows.push_back(window);
  // Closing a window only answers (Cancel); the driver destroys it.
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  if (!strShotDir.IsEmpty()) {
    char name[64];
    // The running number keeps the files in the order the windows opened and apart from each
    // other, such as "/3-dialog-120.png" for the third window shown while a directory is set.
    std::snprintf(name, sizeof name, "/%d-%s.png", ++nShot, pszWhat);
    auto* tag = new ShotTag{this, strShotDir.str() + name};
    g_signal_connect_data(window, "draw", G_CALLBACK(OnFirstDraw), tag,
                          [](gpointer data, GClosure*) { delete static_cast<ShotTag*>(data); }, G_CONNECT_AFTER);
  }
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

void CGtkUiDriver::Impl::Hide(GtkWidget* window) {
  // Searches the whole list instead of popping the last entry, so the order stays right even if
  // another window was put on top. The entry goes before the widget is destroyed, so no dangling
  // pointer can serve as a parent or capture target.
  for (auto it = windows.begin(); it != windows.end(); ++it)
    if (*it == window) {
      windows.erase(it);
      break;
    }
  gtk_widget_destroy(window);
}

// Runs GTK's loop nested inside the caller. Each iteration blocks until something happens, and
// done() is asked only between iterations, so a condition met by another thread must be
// accompanied by a wake-up. After a WM_QUIT it returns although done() may still be false; callers
// must handle that.
void CGtkUiDriver::Impl::Spin(const std::function<bool()>& done) {
  while (!done() && !bQuit) g_main_context_iteration(nullptr, TRUE);
}

// ---- dialog windows ------------------------------------------------------------

namespace {

// Ties a widget's signal to its dialog and control ID. The widget owns it through its object data,
// so it is freed with the widget and the connections need no cleanup of their own.
struct Handler {
  DialogView* pView;
  UINT nID;
};

Handler* NewHandler(GtkWidget* w, DialogView* view, UINT nID) {
  auto* h = new Handler{view, nID};
  g_object_set_data_full(G_OBJECT(w), "qd-handler", h, [](gpointer p) { delete static_cast<Handler*>(p); });
  return h;
}

// After the user acted, the window shows what the model made of it (a
// refused text, a limit, a check the handler undid).
void AfterUser(DialogView* view) {
  // Only marks and wakes; the refresh itself runs later from Serve. So a widget is not rewritten
  // in the middle of its own signal, for instance an entry while its "changed" is being emitted.
  view->bDirty = true;
  view->pImpl->signal.Set();
}

void OnClicked(GtkButton*, gpointer p) {
  auto* h = static_cast<Handler*>(p);
  if (h->pView->nSyncing) return;
  // The click may end the dialog or run another one inside this call. The view and the handler are
  // still valid afterwards, since the window is destroyed only by RunModal, once control is back
  // in its loop.
  h->pView->pDlg->UserClick((int)h->nID);
  AfterUser(h->pView);
}

void OnToggled(GtkToggleButton* b, gpointer p) {
  auto* h = static_cast<Handler*>(p);
  if (h->pView->nSyncing) return;
  // GTK has already flipped the check when this runs, so the new state is passed on. If the model
  // refuses it, the following refresh sets the widget back.
  h->pView->pDlg->UserCheck((int)h->nID, gtk_toggle_button_get_active(b) ? BST_CHECKED : BST_UNCHECKED);
  AfterUser(h->pView);
}

void OnEntryChanged(GtkEditable* e, gpointer p) {
  auto* h = static_cast<Handler*>(p);
  if (h->pView->nSyncing) return;
  h->pView->pDlg->UserSetText((int)h->nID, gtk_entry_get_text(GTK_ENTRY(e)));
  AfterUser(h->pView);
}

std::string BufferText(GtkTextBuffer* buffer) {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  gchar* text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  std::string out(text ? text : "");
  g_free(text);
  // An edit holds Windows line ends.
  std::string crlf;
  for (char c : out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string WithoutCR(const CString& str) {
  // Drops the "\r" of the model's line ends before text goes into a GTK buffer, and brings both
  // sides to the same form when Refresh checks whether the buffer has to change.
  std::string out;
  for (char c : str.str())
    if (c != '\r') out += c;
  return out;
}

void OnBufferChanged(GtkTextBuffer* buffer, gpointer p) {
  auto* h = static_cast<Handler*>(p);
  if (h->pView->nSyncing) return;
  h->pView->pDlg->UserSetText((int)h->nID, BufferText(buffer).c_str());
  AfterUser(h->pView);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* view = static_cast<DialogView*>(p);
  // The close box is Cancel, as on Windows.
  view->pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  AfterUser(view);
  return TRUE;  // the window goes when the model has ended
}

// The keys of a Windows dialog: Escape is Cancel, Enter presses OK (not in
// a multi-line edit, where it ends a line).
gboolean OnDialogKey(GtkWidget* window, GdkEventKey* event, gpointer p) {
  auto* view = static_cast<DialogView*>(p);
  // Combinations with Ctrl or Alt are left to GTK, so shortcuts and mnemonics keep working. This
  // handler sees the key before the focused widget does; returning TRUE keeps it from that widget.
  if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) return FALSE;
  if (event->keyval == GDK_KEY_Escape) {
    view->pDlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    AfterUser(view);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    // Check boxes count as buttons here too, since their GTK type derives from GtkButton. With the
    // focus on an ordinary single-line entry, Enter goes on to OK.
    if (focus && (GTK_IS_TEXT_VIEW(focus) || GTK_IS_BUTTON(focus))) return FALSE;  // a button takes Enter itself
    view->pDlg->UserClick(IDOK);  // refused while OK is disabled
    AfterUser(view);
    return TRUE;
  }
  return FALSE;
}

void OnActiveChanged(GObject* window, GParamSpec*, gpointer p) {
  auto* view = static_cast<DialogView*>(p);
  const bool active = gtk_window_is_active(GTK_WINDOW(window)) != FALSE;
  // The first activation was sent by the model when it opened; each later
  // one (back from a box over it) is told again.
  if (active && view->bWasActive) {
    view->pDlg->SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    AfterUser(view);
  }
  if (active) view->bWasActive = true;
}

// The static text left of a control on its line, which names it.
std::string LabelFor(const std::vector<QDControlState>& states, const QDControlState& c) {
  // Of the static texts that begin further left and overlap the control vertically, the one with
  // the largest x wins. An edit at x=60, y=20, height 12 takes a static at x=7, y=22, height 8: it
  // ends at 30, below 20, and starts above 32. "&Name:" is returned as "Name".
  const QDControlState* best = nullptr;
  for (const QDControlState& s : states) {
    if (s.kind != QDControlKind::Static || s.x >= c.x) continue;
    // A control without a height counts as one unit high, so it can still meet a text on its line.
    if (s.y + s.cy <= c.y || s.y >= c.y + (c.cy > 0 ? c.cy : 1)) continue;
    if (best == nullptr || s.x > best->x) best = &s;
  }
  if (best == nullptr) return std::string();
  std::string t = ShownText(best->strText);
  while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
  return t;
}

}  // namespace

// Makes the widget for a control the first time Refresh meets its ID; text, state and size are
// left to Refresh. Kind, multi-line and password are read only here, so a later change of these in
// the model does not reach the widget. Refresh has already raised nSyncing, so signals emitted
// during the setup are ignored.
void CGtkUiDriver::Impl::BuildControl(DialogView& view, const QDControlState& c) {
  ControlView cv;
  cv.nID = c.nID;
  cv.kind = c.kind;
  cv.bMultiLine = c.bMultiLine;
  switch (c.kind) {
    case QDControlKind::Button:
      cv.inner = cv.outer = gtk_button_new_with_label("");
      g_signal_connect(cv.inner, "clicked", G_CALLBACK(OnClicked), NewHandler(cv.inner, &view, c.nID));
      break;
    case QDControlKind::CheckBox:
      cv.inner = cv.outer = gtk_check_button_new_with_label("");
      g_signal_connect(cv.inner, "toggled", G_CALLBACK(OnToggled), NewHandler(cv.inner, &view, c.nID));
      break;
    case QDControlKind::RadioButton:
      cv.inner = cv.outer = gtk_radio_button_new_with_label(nullptr, "");
      g_signal_connect(cv.inner, "clicked", G_CALLBACK(OnClicked), NewHandler(cv.inner, &view, c.nID));
      break;
    case QDControlKind::Edit:
      if (c.bMultiLine) {
        cv.inner = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(cv.inner), GTK_WRAP_WORD_CHAR);
        cv.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(cv.outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(cv.outer), cv.inner);
        // The signal comes from the buffer, but the handler data hangs on the text view, which is
        // the widget that lives and dies with the dialog.
        g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(cv.inner)), "changed", G_CALLBACK(OnBufferChanged),
                         NewHandler(cv.inner, &view, c.nID));
      } else {
        cv.inner = cv.outer = gtk_entry_new();
        if (c.bPassword) {
          gtk_entry_set_visibility(GTK_ENTRY(cv.inner), FALSE);
          gtk_entry_set_input_purpose(GTK_ENTRY(cv.inner), GTK_INPUT_PURPOSE_PASSWORD);
        }
        g_signal_connect(cv.inner, "changed", G_CALLBACK(OnEntryChanged), NewHandler(cv.inner, &view, c.nID));
      }
      break;
    case QDControlKind::GroupBox:
      cv.inner = cv.outer = gtk_frame_new("");
      break;
    case QDControlKind::Tree: {
      // Column 0 holds the icon and column 1 the text; the renderer attributes below and the fill
      // in Refresh use the same numbers. The view takes its own reference to the store, so the one
      // from creation is dropped right after.
      GtkTreeStore* store = gtk_tree_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
      cv.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
      g_object_unref(store);
      gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(cv.inner), FALSE);
      gtk_tree_view_set_enable_tree_lines(GTK_TREE_VIEW(cv.inner), TRUE);
      GtkTreeViewColumn* col = gtk_tree_view_column_new();
      GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
      GtkCellRenderer* text = gtk_cell_renderer_text_new();
      gtk_tree_view_column_pack_start(col, icon, FALSE);
      gtk_tree_view_column_pack_start(col, text, TRUE);
      gtk_tree_view_column_add_attribute(col, icon, "pixbuf", 0);
      // "text", never "markup": a label such as "<b>x" shows as typed.
      gtk_tree_view_column_add_attribute(col, text, "text", 1);
      gtk_tree_view_append_column(GTK_TREE_VIEW(cv.inner), col);
      cv.outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(cv.outer), GTK_SHADOW_IN);
      gtk_container_add(GTK_CONTAINER(cv.outer), cv.inner);
      break;
    }
    default: {
      GtkWidget* label = gtk_label_new(nullptr);
      gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
      cv.inner = cv.outer = label;
      break;
    }
  }
  char name[32];
  // The name is built from the control ID alone, "qd-1001" for ID 1001, so it stays the same when
  // the text changes.
  std::snprintf(name, sizeof name, "qd-%u", c.nID);
  gtk_widget_set_name(cv.inner, name);
  gtk_fixed_put(GTK_FIXED(view.fixed), cv.outer, c.x, c.y);
  gtk_widget_show_all(cv.outer);
  view.controls[c.nID] = cv;
}

void CGtkUiDriver::Impl::Refresh(DialogView& view) {
  // Reset first, so that anything marking the view dirty during the refresh leads to another one.
  view.bDirty = false;
  ++view.nSyncing;
  CString title;
  view.pDlg->GetWindowText(title);
  gtk_window_set_title(GTK_WINDOW(view.window), Utf8(title).c_str());
  int dx, dy, dcx, dcy;
  view.pDlg->GetPlacement(dx, dy, dcx, dcy);
  // The window is not resizable and so takes its size from this request; without it the window
  // would shrink to fit the controls.
  if (dcx > 0 && dcy > 0) gtk_widget_set_size_request(view.fixed, dcx, dcy);
  const std::vector<QDControlState> states = view.pDlg->GetControlStates();
  for (const QDControlState& c : states) {
    if (view.controls.find(c.nID) == view.controls.end()) BuildControl(view, c);
    ControlView& cv = view.controls[c.nID];
    const std::string shown = Utf8(ShownText(c.strText));
    std::string accName = shown;
    switch (cv.kind) {
      case QDControlKind::Button:
      case QDControlKind::CheckBox:
      case QDControlKind::RadioButton:
        gtk_button_set_label(GTK_BUTTON(cv.inner), shown.c_str());
        if (cv.kind != QDControlKind::Button)
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(cv.inner), c.nCheck == BST_CHECKED);
        break;
      case QDControlKind::Edit:
        accName = LabelFor(states, c);
        if (cv.bMultiLine) {
          GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(cv.inner));
          const std::string want = Utf8(WithoutCR(c.strText));
          // Written only on a difference, because setting the text replaces the whole buffer and
          // with it the cursor's place. Without this check each keystroke, which leads to a
          // refresh, would disturb the typing.
          if (WithoutCR(CString(BufferText(buffer).c_str())) != want)
            gtk_text_buffer_set_text(buffer, want.c_str(), -1);
          gtk_text_view_set_editable(GTK_TEXT_VIEW(cv.inner), !c.bReadOnly);
        } else {
          // Uses the raw text, not ShownText, since an "&" in an edit is content: "R&D" must stay
          // as typed. The repaired UTF-8 is compared with what the widget holds, so a damaged
          // text, once shown, does not look changed at each refresh.
          const std::string want = Utf8(c.strText);
          if (want != gtk_entry_get_text(GTK_ENTRY(cv.inner))) {
            // The cursor stays where the user typed, as far as the text goes.
            const int pos = gtk_editable_get_position(GTK_EDITABLE(cv.inner));
            gtk_entry_set_text(GTK_ENTRY(cv.inner), want.c_str());
            gtk_editable_set_position(GTK_EDITABLE(cv.inner), pos);
          }
          gtk_editable_set_editable(GTK_EDITABLE(cv.inner), !c.bReadOnly);
        }
        break;
      case QDControlKind::GroupBox:
        gtk_frame_set_label(GTK_FRAME(cv.inner), shown.c_str());
        break;
      case QDControlKind::Tree:
        if (cv.nTreeRevision != c.nTreeRevision || cv.pImagesShown != c.pImages.get()) {
          cv.nTreeRevision = c.nTreeRevision;
          cv.pImagesShown = c.pImages.get();
          GtkTreeStore* store = GTK_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(cv.inner)));
          gtk_tree_store_clear(store);
          std::vector<GdkPixbuf*> images;
          if (c.pImages)
            for (int i = 0; i < c.pImages->nCount; ++i) images.push_back(ImageOf(*c.pImages, i));
          std::vector<GtkTreeIter> parents;
          for (const QDTreeItemState& item : c.treeItems) {
            GtkTreeIter it;
            // Cuts the list back to the ancestors of this item, whose last entry is the parent.
            // For depths 0, 1, 2, 1 the fourth item shrinks it to the root alone and is appended
            // there. Depth may grow by at most one from item to item, as a jump would use an empty
            // iterator as the parent.
            parents.resize((size_t)item.nDepth);
            gtk_tree_store_append(store, &it, item.nDepth > 0 ? &parents[(size_t)item.nDepth - 1] : nullptr);
            GdkPixbuf* pb = (item.nImage >= 0 && (size_t)item.nImage < images.size()) ? images[(size_t)item.nImage]
                                                                                        : nullptr;
            gtk_tree_store_set(store, &it, 0, pb, 1, Utf8(item.strText).c_str(), -1);
            parents.push_back(it);
          }
          // The store holds its own references to the pixbufs in its rows, so the ones from
          // ImageOf are given back here.
          for (GdkPixbuf* pb : images)
            if (pb) g_object_unref(pb);
          // A refill makes all rows anew, so branches the user had folded are open again
          // afterwards.
          gtk_tree_view_expand_all(GTK_TREE_VIEW(cv.inner));
        }
        accName = "tree";
        break;
      default:
        gtk_label_set_text(GTK_LABEL(cv.inner), shown.c_str());
        break;
    }
    // Last resort for a control without text or a label beside it, so that it can still be told
    // apart by its ID.
    if (accName.empty()) accName = "control " + std::to_string(c.nID);
    SetAccessibleName(cv.inner, accName);
    gtk_widget_set_sensitive(cv.outer, c.bEnabled);
    // A control no template placed (the model's plain OK or Cancel of a
    // dialog whose template has none) is not on the window.
    gtk_widget_set_visible(cv.outer, c.bVisible && (c.cx > 0 || c.cy > 0));
    gtk_fixed_move(GTK_FIXED(view.fixed), cv.outer, c.x, c.y);
    // -1 asks for the widget's natural size in a direction the model gives none for.
    gtk_widget_set_size_request(cv.outer, c.cx > 0 ? c.cx : -1, c.cy > 0 ? c.cy : -1);
  }
  const UINT focus = view.pDlg->GetFocusID();
  // Compares with the focus shown last, not with the widget that has it now. As long as the
  // model's focus stays the same, a refresh does not pull the user back from a control reached
  // with Tab.
  if (focus != view.nFocusShown) {
    // Remembered even when the control is hidden and the grab below is skipped, so the same ID is
    // not tried again at the next refresh.
    view.nFocusShown = focus;
    auto it = view.controls.find(focus);
    // Focus that is already there stays as it is (grabbing it again would
    // select an entry's text, and the next key typed would replace it).
    if (it != view.controls.end() && gtk_widget_get_visible(it->second.outer) &&
        !gtk_widget_has_focus(it->second.inner)) {
      if (GTK_IS_ENTRY(it->second.inner))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(it->second.inner));
      else
        gtk_widget_grab_focus(it->second.inner);
    }
  }
  --view.nSyncing;
}

// ---- the driver --------------------------------------------------------------

CGtkUiDriver::CGtkUiDriver() : m_p(std::make_unique<Impl>()) {}

// Returns nullptr with the reason in strError when there is no display or GTK cannot open it. The
// calling thread becomes the GTK thread: boxes and dialogs asked for on another one go to the
// terminal driver.
std::unique_ptr<CGtkUiDriver> CGtkUiDriver::Create(CString& strError) {
  strError.Empty();
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    strError = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return nullptr;
  }
  // The library formats and parses numbers in the C locale; GTK must not
  // change the process's locale under it.
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) {
    strError.Format("cannot open the display %s", display ? display : wayland);
    return nullptr;
  }
  std::unique_ptr<CGtkUiDriver> driver(new CGtkUiDriver());
  Impl& impl = *driver->m_p;
  impl.gtkThread = std::this_thread::get_id();
  impl.pService = std::make_unique<qd::ui::CMessageService>(impl.signal);
  impl.pSource = g_unix_fd_source_new(impl.signal.Fd(), G_IO_IN);
  // A handler run from the source may open a dialog whose loop must still
  // be served: the source recurses.
  g_source_set_can_recurse(impl.pSource, TRUE);
  // A file descriptor source calls its callback with descriptor, condition and data, which is the
  // signature of OnWake. The cast merely fits it to the parameter type of g_source_set_callback.
  g_source_set_callback(impl.pSource, (GSourceFunc)(void*)OnWake, &impl, nullptr);
  // Attached to the default context, the one Spin iterates. The context takes its own reference;
  // the one from creation stays with pSource until the destructor.
  g_source_attach(impl.pSource, nullptr);
  return driver;
}

CGtkUiDriver::~CGtkUiDriver() {
  // The source goes first, since its callback holds a plain pointer to the Impl and must not run
  // while that is taken apart. Then the service goes, while the signal it was built with still
  // exists.
  if (m_p->pSource) {
    g_source_destroy(m_p->pSource);
    g_source_unref(m_p->pSource);
  }
  m_p->pService.reset();
}

// Applies to windows shown from now on; an empty path switches the pictures off. The directory is
// not created here, and a picture that cannot be written is passed over silently.
void CGtkUiDriver::SetScreenshotDirectory(const CString& strDirectory) { m_p->strShotDir = strDirectory; }

// Puts a window made elsewhere on the stack, so boxes and dialogs open over it and captures can
// take it. It is not owned: ReleaseWindow only removes it from the list and must be called before
// the widget is destroyed.
void CGtkUiDriver::AdoptWindow(void* pGtkWindow) { m_p->windows.push_back(static_cast<GtkWidget*>(pGtkWindow)); }

void CGtkUiDriver::ReleaseWindow(void* pGtkWindow) {
  for (auto it = m_p->windows.begin(); it != m_p->windows.end(); ++it)
    if (*it == pGtkWindow) {
      m_p->windows.erase(it);
      break;
    }
}

void CGtkUiDriver::RunUntil(const std::function<bool()>& done) { m_p->Spin(done); }

// Saves the topmost window as a PNG and may be called from any thread. On the GTK thread the
// picture is taken at once, along with requests of others still waiting; elsewhere the caller
// blocks until the loop has done it or the time is up.
BOOL CGtkUiDriver::CaptureTopWindow(const CString& strPath, int nTimeoutMs) {
  auto req = std::make_shared<CaptureRequest>();
  req->strPath = strPath.str();
  {
    std::lock_guard<std::mutex> lock(m_p->captureLock);
    m_p->captures.push_back(req);
  }
  if (m_p->OnGtkThread()) {
    OnCaptureIdle(m_p.get());
    return req->bOk;
  }
  // The request is queued before the signal is set, so the Serve it triggers is sure to find it.
  m_p->signal.Set();
  std::unique_lock<std::mutex> lock(m_p->captureLock);
  // The predicate covers a capture finished before the wait began and wake-ups meant for other
  // requests. After a timeout the result is FALSE, though the file may still be written later.
  m_p->captureDone.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return req->bDone; });
  return req->bDone && req->bOk;
}

int CGtkUiDriver::MessageBox(const QDMessageBoxRequest& request) {
  if (!m_p->OnGtkThread()) return m_p->fallback.MessageBox(request);
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (request.uType & MB_ICONMASK) {
    case MB_ICONHAND: type = GTK_MESSAGE_ERROR; break;
    case MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; break;
    case MB_ICONEXCLAMATION: type = GTK_MESSAGE_WARNING; break;
    case MB_ICONASTERISK: type = GTK_MESSAGE_INFO; break;
    default: break;
  }
  GtkWindow* parent = m_p->windows.empty() ? nullptr : GTK_WINDOW(m_p->windows.back());
  // The text is an argument of the format, never the format, and plain text.
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          Utf8(request.strText).c_str());
  gtk_window_set_title(GTK_WINDOW(box), Utf8(request.strCaption).c_str());
  int buttons[3];
  qd::ui::ButtonsOf(request.uType, buttons);
  // The Windows button IDs serve directly as GTK response codes. They are positive, while GTK's
  // own codes are negative, so the two cannot be confused. A zero marks an unused slot.
  for (int b : buttons)
    if (b != 0) gtk_dialog_add_button(GTK_DIALOG(box), qd::ui::ButtonName(b), b);
  gtk_dialog_set_default_response(GTK_DIALOG(box), qd::ui::DefaultAnswer(request.uType));
  // 0 means still open, a positive value is the button pressed and -1 a box closed without one.
  // The close box arrives as a negative GTK response and becomes -1. After a quit the value is
  // still 0; both cases end in CancelAnswer.
  int answer = 0;
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer p) {
                     *static_cast<int*>(p) = response > 0 ? response : -1;
                   }),
                   &answer);
  m_p->Show(box, "box");
  if (GtkWidget* def = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), qd::ui::DefaultAnswer(request.uType)))
    gtk_widget_grab_focus(def);
  m_p->Spin([&] { return answer != 0; });
  m_p->Hide(box);
  // Closed without a button: what closing a box of this type answers.
  return answer > 0 ? answer : qd::ui::CancelAnswer(request.uType);
}

void CGtkUiDriver::RunModal(CDialog& dlg) {
  if (!m_p->OnGtkThread()) return m_p->fallback.RunModal(dlg);
  dlg.InitModal();
  // Messages posted during the initialisation run before there is a window. If a handler already
  // ends the dialog here, it returns without anything having flashed on the screen.
  dlg.PumpMessages();
  if (dlg.IsEnded()) return;
  DialogView view;
  view.pImpl = m_p.get();
  view.pDlg = &dlg;
  view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_resizable(GTK_WINDOW(view.window), FALSE);
  view.fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(view.window), view.fixed);
  g_signal_connect(view.window, "delete-event", G_CALLBACK(OnDelete), &view);
  g_signal_connect(view.window, "key-press-event", G_CALLBACK(OnDialogKey), &view);
  Impl* impl = m_p.get();
  // Runs wherever the model is changed, so it touches nothing but the atomic flag and the wake
  // signal; the widgets are updated later on the GTK thread. It must be removed before this call
  // returns.
  dlg.SetChangeObserver([impl] {
    impl->bDialogsDirty.store(true);
    impl->signal.Set();
  });
  // Creates the controls before the window is shown, so it opens with its title and at its final
  // size.
  m_p->Refresh(view);
  m_p->dialogs.push_back(&view);
  char what[32];
  std::snprintf(what, sizeof what, "dialog-%u", dlg.GetTemplateID());
  m_p->Show(view.window, what);
  g_signal_connect(view.window, "notify::is-active", G_CALLBACK(OnActiveChanged), &view);
  // Show makes all child widgets visible, including those the model hides, so a second refresh
  // hides them again. Resetting the focus makes it be placed anew, now that the window is up and
  // can take it.
  view.nFocusShown = (UINT)-1;
  m_p->Refresh(view);
  m_p->Spin([&] { return dlg.IsEnded() != FALSE; });
  // Spin also returns on WM_QUIT with the dialog still open; the model is then ended as cancelled,
  // so the caller does not find it in a running state.
  if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);  // the application is quitting
  dlg.SetChangeObserver(nullptr);
  for (auto it = m_p->dialogs.begin(); it != m_p->dialogs.end(); ++it)
    if (*it == &view) {
      m_p->dialogs.erase(it);
      break;
    }
  // Destroying the window can change its active state, which would call back into a dialog that
  // has ended. This removes the handlers whose data is the view itself; those of the controls
  // carry a Handler and go with their widgets.
  g_signal_handlers_disconnect_by_data(view.window, &view);
  m_p->Hide(view.window);
}

namespace {

struct ChooserState {
  const QDFolderPickerRequest* pRequest = nullptr;
  // 0 while the chooser is open, 1 when a folder was accepted, -1 for any other way of closing.
  int nResponse = 0;
  CString strChosen;
  GtkWidget* pLocation = nullptr;  // the typed-location entry, once it exists
};

// The folder the chooser stands on: a folder typed into its location entry,
// else the selected one, else the one it shows.
CString ChooserFolder(GtkFileChooser* fc, const ChooserState* st) {
  if (st->pLocation != nullptr) {
    std::string typed = gtk_entry_get_text(GTK_ENTRY(st->pLocation));
    if (!typed.empty()) {
      if (typed[0] != '/' && typed[0] != '~') {
        // A name without a leading slash is taken relative to the folder shown: "sub" typed in
        // /home/data means /home/data/sub. Trailing slashes are then cut, but a lone "/" stays.
        // Text that names no existing folder falls through to the selection, as happens halfway
        // through typing.
        gchar* here = gtk_file_chooser_get_current_folder(fc);
        if (here) typed = std::string(here) + "/" + typed;
        g_free(here);
      }
      while (typed.size() > 1 && typed.back() == '/') typed.pop_back();
      if (g_file_test(typed.c_str(), G_FILE_TEST_IS_DIR)) return WindowsPathOf(typed.c_str());
    }
  }
  gchar* f = gtk_file_chooser_get_filename(fc);
  if (f == nullptr) f = gtk_file_chooser_get_current_folder(fc);
  CString path = WindowsPathOf(f);
  g_free(f);
  return path;
}

void ApplyRule(GtkFileChooser* fc, ChooserState* st, BOOL& bOK) {
  const CString path = ChooserFolder(fc, st);
  // The rule gets both values as defaults it may change: accepted if the folder has a Windows
  // path, and a new-folder button if the request wants one. It is not asked about an empty path,
  // which leaves OK disabled. It can take the new-folder button away but not add one the request
  // left out.
  BOOL ok = !path.IsEmpty(), newFolder = st->pRequest->bNewFolderButton;
  if (ok && st->pRequest->rule) st->pRequest->rule(path, ok, newFolder);
  gtk_dialog_set_response_sensitive(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT, ok);
  gtk_file_chooser_set_create_folders(fc, st->pRequest->bNewFolderButton && newFolder);
  bOK = ok;
}

void OnChooserMoved(GtkFileChooser* fc, gpointer p) {
  // The rule's effect on the buttons is all that is needed here, so the verdict is dropped. The
  // rule may be asked several times about the same folder, as one step can raise more than one
  // signal.
  BOOL ok;
  ApplyRule(fc, static_cast<ChooserState*>(p), ok);
}

void OnLocationTyped(GtkEditable* e, gpointer p) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(e));
  if (GTK_IS_FILE_CHOOSER(top)) OnChooserMoved(GTK_FILE_CHOOSER(top), p);
}

// The location entry is made when the user first types a path: it is
// found when it takes the focus, and followed from then on.
void OnChooserFocus(GtkWindow*, GtkWidget* w, gpointer p) {
  auto* st = static_cast<ChooserState*>(p);
  // The focus can also be cleared, which passes a null widget. An entry already followed is
  // skipped, otherwise each return to it would connect the handler once more.
  if (w == nullptr || !GTK_IS_ENTRY(w) || w == st->pLocation) return;
  st->pLocation = w;
  g_signal_connect(w, "changed", G_CALLBACK(OnLocationTyped), st);
}

void OnChooserResponse(GtkDialog* d, gint response, gpointer p) {
  auto* st = static_cast<ChooserState*>(p);
  if (response == GTK_RESPONSE_ACCEPT) {
    // A typed path and Enter answer without the button: the rule still
    // decides, and a refused folder keeps the chooser open.
    BOOL ok;
    ApplyRule(GTK_FILE_CHOOSER(d), st, ok);
    // nResponse stays 0, so the loop in BrowseForFolder goes on and the window remains up; GTK
    // does not close a dialog on a response by itself.
    if (!ok) return;
    st->strChosen = ChooserFolder(GTK_FILE_CHOOSER(d), st);
  }
  st->nResponse = response == GTK_RESPONSE_ACCEPT ? 1 : -1;
}

}  // namespace

BOOL CGtkUiDriver::BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) {
  strPath.Empty();
  if (!m_p->OnGtkThread()) return m_p->fallback.BrowseForFolder(request, strPath);
  GtkWindow* parent = m_p->windows.empty() ? nullptr : GTK_WINDOW(m_p->windows.back());
  GtkWidget* fc = gtk_file_chooser_dialog_new(Utf8(request.strTitle).c_str(), parent,
                                              GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
                                              "_OK", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(fc), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
  const std::string start = HostPathOf(request.strStartPath);
  if (!start.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(fc), start.c_str());
  ChooserState st;
  st.pRequest = &request;
  g_signal_connect(fc, "selection-changed", G_CALLBACK(OnChooserMoved), &st);
  g_signal_connect(fc, "current-folder-changed", G_CALLBACK(OnChooserMoved), &st);
  g_signal_connect(fc, "response", G_CALLBACK(OnChooserResponse), &st);
  g_signal_connect(fc, "set-focus", G_CALLBACK(OnChooserFocus), &st);
  BOOL ok;
  // Asked once by hand, so that the buttons are right for the starting folder before the user does
  // anything. The start folder was set before the signals were connected.
  ApplyRule(GTK_FILE_CHOOSER(fc), &st, ok);
  m_p->Show(fc, "folder");
  m_p->Spin([&] { return st.nResponse != 0; });
  // The state is a local of this call, and destroying the chooser can still move the focus or the
  // selection. The typed-location entry was connected separately and is therefore disconnected
  // separately.
  g_signal_handlers_disconnect_by_data(fc, &st);
  if (st.pLocation) g_signal_handlers_disconnect_by_data(st.pLocation, &st);
  m_p->Hide(fc);
  // Covers cancelling and a quit, which leaves nResponse at 0. strPath was emptied at the start
  // and stays so.
  if (st.nResponse != 1 || st.strChosen.IsEmpty()) return FALSE;
  strPath = st.strChosen;
  return TRUE;
}

BOOL CGtkUiDriver::GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) {
  strPath.Empty();
  if (!m_p->OnGtkThread()) return m_p->fallback.GetSaveFileName(request, strPath);
  GtkWindow* parent = m_p->windows.empty() ? nullptr : GTK_WINDOW(m_p->windows.back());
  GtkWidget* fc = gtk_file_chooser_dialog_new(Utf8(request.strTitle).c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                              "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(fc);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, (request.dwFlags & OFN_OVERWRITEPROMPT) != 0);
  gtk_dialog_set_default_response(GTK_DIALOG(fc), GTK_RESPONSE_ACCEPT);
  // "Description|pattern;pattern|..." pairs, as the class library takes them.
  const std::string filter = request.strFilter.str();
  std::vector<std::string> parts;
  // "Text|*.txt;*.log|All|*.*|" splits into five parts, the last one empty. The loop below takes
  // them in pairs, so that leftover has no partner and is ignored; a pair of two empty parts is
  // skipped. An empty filter gives a single part and thus no filter at all.
  for (size_t at = 0; at <= filter.size();) {
    size_t bar = filter.find('|', at);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(at, bar - at));
    at = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) continue;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, Utf8(parts[i]).c_str());
    std::string patterns = parts[i + 1];
    for (size_t at = 0; at <= patterns.size();) {
      size_t semi = patterns.find(';', at);
      if (semi == std::string::npos) semi = patterns.size();
      const std::string pattern = patterns.substr(at, semi - at);
      // Windows patterns ignore case.
      if (!pattern.empty()) {
        // GTK's patterns are case-sensitive, so each letter becomes a set of both cases: "*.txt"
        // turns into "*.[tT][xX][tT]". Other characters, wildcards included, pass unchanged.
        std::string folded;
        for (char c : pattern) {
          if (std::isalpha((unsigned char)c)) {
            folded += '[';
            folded += (char)std::tolower((unsigned char)c);
            folded += (char)std::toupper((unsigned char)c);
            folded += ']';
          } else {
            folded += c;
          }
        }
        gtk_file_filter_add_pattern(f, folded.c_str());
      }
      at = semi + 1;
    }
    gtk_file_chooser_add_filter(chooser, f);
  }
  const CString& def = request.strDefaultName;
  // "C:\out\a.txt" has its last backslash at 6: the first 7 characters name the folder to open and
  // "a.txt" goes into the name field. Without a backslash the whole text is the name; a folder
  // without a host path leaves the chooser where it is.
  const int slash = def.ReverseFind('\\');
  if (slash >= 0) {
    const std::string dir = HostPathOf(def.Left(slash + 1));
    if (!dir.empty()) gtk_file_chooser_set_current_folder(chooser, dir.c_str());
  }
  gtk_file_chooser_set_current_name(chooser, Utf8(slash >= 0 ? def.Mid(slash + 1) : def).c_str());
  int response = 0;
  g_signal_connect(fc, "response", G_CALLBACK(+[](GtkDialog*, gint r, gpointer p) {
                     *static_cast<int*>(p) = r == GTK_RESPONSE_ACCEPT ? 1 : -1;
                   }),
                   &response);
  m_p->Show(fc, "save");
  m_p->Spin([&] { return response != 0; });
  // Must be read before Hide destroys the chooser. GTK hands over the string, so it is freed here;
  // after a cancel or a quit it is null, which gives an empty path and FALSE.
  gchar* chosen = response == 1 ? gtk_file_chooser_get_filename(chooser) : nullptr;
  strPath = WindowsPathOf(chosen);
  g_free(chosen);
  g_signal_handlers_disconnect_matched(fc, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &response);
  m_p->Hide(fc);
  return strPath.IsEmpty() ? FALSE : TRUE;
}

namespace qd::ui {

// GTK takes UTF-8 only; the system's texts are UTF-8 bytes, but a damaged
// name may not be.
std::string GtkText(const std::string& text) {
  // Valid text is returned unchanged, so only a damaged one is altered, with replacement
  // characters for the bad bytes. Such a result is for showing; it no longer names the same file.
  if (g_utf8_validate(text.c_str(), (gssize)text.size(), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.c_str(), (gssize)text.size());
  std::string out(fixed);
  g_free(fixed);
  return out;
}

}  // namespace qd::ui

extern "C" CUiDriver* QDGtkUi_CreateDriver(char* pszError, size_t cbError) {
  CString error;
  std::unique_ptr<CGtkUiDriver> driver = CGtkUiDriver::Create(error);
  // The text is written only on failure and cut to the buffer's size, always with its terminator.
  // A caller without interest in the reason may pass a null buffer or size 0. On success the
  // caller owns the driver and returns it through QDGtkUi_DeleteDriver.
  if (!driver && pszError && cbError) {
    std::snprintf(pszError, cbError, "%s", error.GetString());
  }
  return driver.release();
}

extern "C" void QDGtkUi_DeleteDriver(CUiDriver* pDriver) { delete pDriver; }
