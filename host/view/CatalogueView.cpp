// qdhost's catalogue window: a virtual grid of the folder's items that
// fills visible-first, the folder tree beside it, and the editing a person
// expects (order by dragging, stacks, check marks, delete with undo, sort).
#include "host/view/ViewHost.h"

#include "host/view/ThumbnailSurface.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/mfc/Exception.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/gtk/GtkUiDriver.h"
#include "platform/win32/PathMap.h"

namespace fs = std::filesystem;

namespace {

// OnMessage acts on these two notices and ignores others. A changed notice carries the item's
// index in wParam, and lParam 1 says that its thumbnail has been made; an added notice makes the
// view collect the folder afresh.
constexpr UINT kMsgItemChanged = 0x464;
constexpr UINT kMsgItemAdded = 0x466;
// Pixels. The 128 pixel thumbnail box is centred in the 150 pixel cell, so 11 remain on each side;
// it starts 8 below the cell's top, and the name starts at 128 + 16 = 144, which leaves 32 for the
// text.
constexpr int kCellW = 150, kCellH = 176, kThumb = 128;
constexpr int kMaxTreeEntries = 4000;  // folders in the side panel

using qd::ui::GtkText;

// An empty string stands for a path that cannot be mapped, so a caller has to test for it before
// using the result as a directory.
std::string HostOf(const std::string& win) {
  std::string host;
  return qd::win32::ToHostPath(win, host) ? host : std::string();
}

std::string WinOf(const std::string& host) {
  std::string win;
  return qd::win32::ToWindowsPath(host, win) ? win : std::string();
}

// The thumbnail as a cairo surface of its own: the grid never draws from
// the item's image, which the worker may replace meanwhile.
cairo_surface_t* SurfaceOf(const ImgoImage* pThumb) { return qdhost::ThumbnailSurface(pThumb); }

// A list or tree of names over `model` (column 0 shown, column 1 the
// Windows path it stands for), named for screen readers.
GtkWidget* NameList(GtkTreeModel* model, const char* pszName) {
  GtkWidget* view = gtk_tree_view_new_with_model(model);
  // The view holds a reference of its own, so giving up the creator's reference makes the model
  // live exactly as long as the view. Callers get the model back through gtk_tree_view_get_model.
  g_object_unref(model);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                       pszName, gtk_cell_renderer_text_new(), "text", 0, nullptr));
  atk_object_set_name(gtk_widget_get_accessible(view), pszName);
  return view;
}

// One file of a delete group. The host path is the key under which the host's trash and untrash
// callbacks know the file; the name is what the folder's UndoDelete is given. Both are copies,
// because the item itself leaves the catalogue.
struct Deleted {
  std::string strName;      // the file's name in the folder
  std::string strHostPath;  // where it was
};

// The window and its state. Items belong to the folder and are only borrowed here; selection,
// focus, thumbnails and messages refer to them by index into m_items, so whatever changes the
// folder must go through CollectItems before an index is used again. Build has to succeed before
// Run is called.
class CView {
 public:
  // The host's callbacks are copied, but the driver is held by reference and must outlive the
  // view.
  CView(const QDViewHost& host, CGtkUiDriver& gtk) : m_host(host), m_gtk(gtk) {}
  ~CView() { DropThumbnails(); }

  bool Build(std::string& error);
  void Run();

 private:
  // ---- the folder ----
  bool Open(const std::string& strWinPath);
  void Reload();
  void CollectItems();
  void DropThumbnails();
  // Gives null for an index outside the list, including the -1 and -2 that other members use for
  // "none", so callers can pass an unchecked index and test the result.
  CItemFile* Item(long i) const { return i >= 0 && i < (long)m_items.size() ? m_items[(size_t)i] : nullptr; }
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // ---- the grid ----
  int Columns() const;
  void Relayout();
  void TellVisibleRange();
  long IndexAt(double x, double y) const;
  void ScrollTo(long i);
  void Draw(cairo_t* cr);
  void DrawCell(cairo_t* cr, long i, double x, double y);
  void Status(const std::string& text);

  // ---- editing ----
  std::vector<long> Selection() const;
  bool Edit(const char* pszWhat, const std::function<BOOL()>& op);
  void ToggleCheck();
  void StackSelection();
  void UnstackSelection();
  void DeleteSelection();
  void UndoDelete();
  void MoveSelectionTo(long lTarget);
  void SortBy(short nType);

  // ---- GTK ----
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer p);
  static gboolean OnPress(GtkWidget*, GdkEventButton* e, gpointer p);
  static gboolean OnRelease(GtkWidget*, GdkEventButton* e, gpointer p);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer p);
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer p);
  static void OnScrolled(GtkAdjustment*, gpointer p);
  static void OnResized(GtkWidget*, GdkRectangle*, gpointer p);
  static gboolean OnClose(GtkWidget*, GdkEvent*, gpointer p);
  static void OnFolderActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer p);
  void FillTree();
  GtkWidget* Menu();
  GtkWidget* PropertiesPanel();
  GtkWidget* SearchPanel();
  void ShowProperties();
  void SaveProperties();
  void Search(const std::string& text);
  void FocusChanged();

  QDViewHost m_host;
  CGtkUiDriver& m_gtk;
  CItemFolder* m_pFolder = nullptr;  // the manager's current folder
  std::string m_strFolder;           // Windows path
  std::vector<CItemFile*> m_items;   // in catalogue order
  // Keyed by item index. The map owns its surfaces: an entry that is replaced or dropped must
  // first be given to cairo_surface_destroy.
  std::map<long, cairo_surface_t*> m_thumbs;
  // Ordered, so Selection hands out the indices in ascending order, which UnstackSelection relies
  // on when it walks them backwards.
  std::set<long> m_selected;
  // The focus is the item the keys move from and the panel shows; the anchor is the fixed end of a
  // Shift range.
  long m_lFocus = 0, m_lAnchor = 0;
  // Reset to -1 when a folder is opened, so that the next TellVisibleRange is not taken for a
  // repeat.
  long m_lFirst = -1, m_lLast = -1;  // the visible range told to the library
  // One group for each delete that went through, the latest at the back. Opening a folder clears
  // it; Reload carries it over.
  std::vector<std::vector<Deleted>> m_undo;
  // The one signal that ends the window: the close handlers only set it, and the loop in Run
  // watches it.
  bool m_bClosed = false;
  // A drag: pressed on a selected cell, moved past a few pixels.
  bool m_bPressed = false, m_bDragging = false;
  double m_dPressX = 0, m_dPressY = 0;
  // The index before which a drop would insert; the item count means the end, and -1 that there is
  // no drop place.
  long m_lDrop = -1;

  GtkWidget* m_window = nullptr;
  GtkWidget* m_area = nullptr;
  GtkWidget* m_scroll = nullptr;
  GtkWidget* m_tree = nullptr;
  GtkWidget* m_status = nullptr;
  GtkWidget* m_propName = nullptr;
  GtkWidget* m_propDates = nullptr;
  GtkWidget* m_propValues[3] = {nullptr, nullptr, nullptr};  // key, author, memo
  GtkWidget* m_search = nullptr;
  GtkWidget* m_hits = nullptr;                                // the search's hits (a list store view)
  // -2 is a value the focus does not take, so after a reset FocusChanged finds a difference and
  // fills the panel.
  long m_lShown = -2;                                         // the item the panel shows
};

// Makes strWinPath the folder shown and resets all that belonged to the previous one. The members
// change only after the folder has been obtained, so on failure the view goes on showing what it
// had. Build calls this before the window exists, hence the test of m_window further down.
bool CView::Open(const std::string& strWinPath) {
  CString strPath(strWinPath.c_str());
  CItemFolder* pFolder = nullptr;
  try {
    QDDB_GetFolderInfo(strPath, pFolder, m_host.pMainWnd, FALSE);
  } catch (CException* e) {
    // MFC exceptions are thrown as pointers: the catcher reports them and must then free them with
    // Delete.
    e->ReportError();
    e->Delete();
    pFolder = nullptr;
  }
  if (pFolder == nullptr) {
    qd::ui::GetDriver();
    AfxMessageBox(("No catalogue could be opened for " + strWinPath).c_str(), MB_OK | MB_ICONHAND);
    return false;
  }
  m_pFolder = pFolder;
  m_strFolder = strWinPath;
  m_selected.clear();
  m_lFocus = m_lAnchor = 0;
  m_lShown = -2;
  // Forgets the range told for the previous folder. Without this, a new folder that happens to
  // show the same indices, say 0 to 19, would be taken as already told, and its thumbnail pass
  // would not be started.
  m_lFirst = m_lLast = -1;
  m_undo.clear();
  CollectItems();
  if (m_window) {
    gtk_window_set_title(GTK_WINDOW(m_window), GtkText("qdhost view - " + strWinPath).c_str());
    Relayout();
    gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll)), 0);
    TellVisibleRange();
  }
  return true;
}

void CView::CollectItems() {
  // The surfaces are keyed by index, and indices may mean other items after the rebuild, so they
  // go before the list does.
  DropThumbnails();
  m_items.clear();
  const long total = m_pFolder ? m_pFolder->GetFileCount() : 0;
  // The map holds the items under their places; a gap is passed over.
  for (long i = 0, met = 0; m_pFolder && met < total && i < total + 100000; ++i) {
    // Three files at places 0, 2 and 5 are all met once i reaches 5, and the loop ends there. The
    // bound of total + 100000 ends it when the folder yields fewer items than it counts.
    CItemFile* p = m_pFolder->GetItemFile(i);
    if (p == nullptr) continue;
    ++met;
    m_items.push_back(p);
  }
  // Thumbnails already made (a folder shown before) are taken at once.
  for (long i = 0; i < (long)m_items.size(); ++i)
    if (cairo_surface_t* s = SurfaceOf(m_items[(size_t)i]->GetThumbnail())) m_thumbs[i] = s;
  // Indices past the new end are dropped from the selection, and the focus is pulled back to the
  // last item, or to 0 in an empty folder. Reload relies on this after putting its old values
  // back.
  std::set<long> kept;
  for (long i : m_selected)
    if (i < (long)m_items.size()) kept.insert(i);
  m_selected.swap(kept);
  if (m_lFocus >= (long)m_items.size()) m_lFocus = m_items.empty() ? 0 : (long)m_items.size() - 1;
}

void CView::DropThumbnails() {
  for (auto& [i, s] : m_thumbs) cairo_surface_destroy(s);
  m_thumbs.clear();
}

// Opens the same folder again but keeps the user's place in it: Open resets selection, focus,
// scroll position and undo groups, so they are set aside first and put back afterwards. It needs
// the scrolled window, so it can run only once Build has made it.
void CView::Reload() {
  if (m_strFolder.empty()) return;
  const long lFocus = m_lFocus;
  // These are places, not files: if the folder's order has changed, the same indices select other
  // items. The edits that move or remove items therefore clear the selection after their reload.
  const std::set<long> selected = m_selected;
  const double v = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll)));
  auto undo = std::move(m_undo);
  if (!Open(m_strFolder)) return;
  m_undo = std::move(undo);
  m_selected = selected;
  m_lFocus = lFocus;
  // A second collection after the one in Open, because only now are the old selection and focus
  // back in the members, where they are cut to the new item count.
  CollectItems();
  Relayout();
  gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll)), v);
  TellVisibleRange();
  ShowProperties();
  Status(std::to_string(m_items.size()) + " items");
}

// Receives the library's messages through the listener that Build sets and Run takes away.
void CView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMsgItemChanged) {
    // The index comes from outside and may belong to a list that has since become shorter; Item(i)
    // filters out such a notice.
    const long i = (long)wParam;
    if (lParam == 1 && Item(i)) {
      // The worker's notice: the item's thumbnail is there.
      if (cairo_surface_t* s = SurfaceOf(Item(i)->GetThumbnail())) {
        // The new surface takes the place of an older one, which has to be destroyed here because
        // the map entry is its only owner. If no surface could be made, the older one stays.
        auto it = m_thumbs.find(i);
        if (it != m_thumbs.end()) cairo_surface_destroy(it->second);
        m_thumbs[i] = s;
        if (m_host.onFilled) m_host.onFilled(i);
      }
    }
    if (m_area) gtk_widget_queue_draw(m_area);
  } else if (message == kMsgItemAdded) {
    // An added item can shift the places of those after it, so the whole list and the thumbnails
    // keyed to it are built again instead of appending one entry.
    CollectItems();
    Relayout();
  }
}

// ---- the grid ------------------------------------------------------------------

int CView::Columns() const {
  // The width comes from the scrolled window, not from the drawing area, whose own width Relayout
  // derives from this result. 760 pixels give 760 / 150 = 5 columns; a window narrower than one
  // cell still gets one, which keeps the divisions by Columns() valid.
  const int width = m_scroll ? gtk_widget_get_allocated_width(m_scroll) : kCellW;
  return std::max(1, width / kCellW);
}

void CView::Relayout() {
  if (!m_area) return;
  // Rounds up, so that a part-filled last row counts: 11 items in 5 columns give (11 + 4) / 5 = 3
  // rows. The request below asks for at least one row, even for an empty folder.
  const long rows = ((long)m_items.size() + Columns() - 1) / Columns();
  gtk_widget_set_size_request(m_area, Columns() * kCellW, (int)std::max<long>(1, rows) * kCellH);
  gtk_widget_queue_draw(m_area);
  // The host is told where the grid's top left corner lies in window coordinates, along with the
  // cell size and columns, which is enough to work out the position of a cell.
  int x = 0, y = 0;
  if (m_host.onLayout && m_window && gtk_widget_translate_coordinates(m_scroll, m_window, 0, 0, &x, &y))
    m_host.onLayout(x, y, kCellW, kCellH, Columns());
}

// Works out which items the scroll position shows and, if they differ from those last told, passes
// them to the folder and starts the thumbnail pass. Called after scrolling, resizing and opening.
void CView::TellVisibleRange() {
  if (!m_pFolder || !m_scroll) return;
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll));
  const double top = gtk_adjustment_get_value(adj), height = gtk_adjustment_get_page_size(adj);
  const long cols = Columns();
  const long n = (long)m_items.size();
  // Rows that show only in part count as visible. With 5 columns, top 352 and height 500, the
  // first is 352 / 176 = 2 rows down, item 10, and the last is ceil(852 / 176) = 5 rows, 25 - 1 =
  // item 24. The minimum height of 1 gives at least one row before the window has a size.
  long first = (long)(top / kCellH) * cols;
  long last = (long)std::ceil((top + std::max(height, 1.0)) / kCellH) * cols - 1;
  // An empty folder yields -1 and -1, the same as the reset values, so the comparison below
  // returns and no pass is started for it.
  if (n == 0) first = last = -1;
  first = std::min(first, n - 1);
  last = std::min(last, n - 1);
  // Scrolling by a few pixels within the same rows ends here; otherwise each such step would
  // restart the library's pass.
  if (first == m_lFirst && last == m_lLast) return;
  m_lFirst = first;
  m_lLast = last;
  // As a host does: the range first, then the pass, which starts from it.
  m_pFolder->SetThumbnailRange(first, last);
  QDDB_StartImageThread();
  if (m_host.onVisibleRange) m_host.onVisibleRange(first, last);
}

// Maps a point in the drawing area to an item: with 5 columns, (320, 200) is column 2 of row 1,
// item 7. Gives -1 for the strip right of the last column and for the blank space after the last
// item.
long CView::IndexAt(double x, double y) const {
  const long col = (long)(x / kCellW), row = (long)(y / kCellH);
  if (col < 0 || col >= Columns() || row < 0) return -1;
  const long i = row * Columns() + col;
  return i < (long)m_items.size() ? i : -1;
}

// Scrolls no further than needed to show the whole row of item i: a row above the view goes to its
// top edge, one below to its bottom edge, and a row in full view stays. In 5 columns item 23 is in
// row 4, from 704 to 880; with a page of 600 at position 0 the view moves to 280. The changed
// value reaches TellVisibleRange through OnScrolled.
void CView::ScrollTo(long i) {
  if (i < 0) return;
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll));
  const double top = (double)(i / Columns()) * kCellH, page = gtk_adjustment_get_page_size(adj);
  const double v = gtk_adjustment_get_value(adj);
  if (top < v) gtk_adjustment_set_value(adj, top);
  else if (top + kCellH > v + page) gtk_adjustment_set_value(adj, top + kCellH - page);
}

void CView::Draw(cairo_t* cr) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Only the rows the clip shows are drawn: thousands of items cost what a
  // screen of them costs.
  const long cols = Columns();
  // The clip is in the drawing area's coordinates, so dividing by the cell height gives rows: a
  // clip from 400 to 900 covers rows 2 to 5.
  const long rowFirst = std::max(0L, (long)(y1 / kCellH)), rowLast = (long)(y2 / kCellH);
  for (long row = rowFirst; row <= rowLast; ++row)
    for (long col = 0; col < cols; ++col) {
      const long i = row * cols + col;
      // Indices only grow from here on, so the first one past the end finishes the drawing, not
      // just the row.
      if (i >= (long)m_items.size()) return;
      DrawCell(cr, i, (double)col * kCellW, (double)row * kCellH);
    }
}

// Paints one cell from back to front: selection, drop mark, focus frame, thumbnail or placeholder,
// name, check box and stack badge. The order matters, since what is painted later covers what lies
// beneath it.
void CView::DrawCell(cairo_t* cr, long i, double x, double y) {
  CItemFile* item = Item(i);
  if (!item) return;
  const bool selected = m_selected.count(i) != 0;
  if (selected) {
    cairo_set_source_rgb(cr, 0.80, 0.88, 1.0);
    cairo_rectangle(cr, x + 3, y + 3, kCellW - 6, kCellH - 6);
    cairo_fill(cr);
  }
  if (m_bDragging && i == m_lDrop) {
    cairo_set_source_rgb(cr, 0.1, 0.4, 0.9);
    // The bar stands on the left edge of the cell the dragged items would be placed before.
    cairo_rectangle(cr, x, y + 4, 3, kCellH - 8);
    cairo_fill(cr);
  }
  if (i == m_lFocus && gtk_widget_has_focus(m_area)) {
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_set_line_width(cr, 1);
    // The half pixel puts the one-wide line on the middle of the pixels; on whole coordinates
    // cairo would spread it over two pixel rows and blur it.
    cairo_rectangle(cr, x + 3.5, y + 3.5, kCellW - 7, kCellH - 7);
    cairo_stroke(cr);
  }
  const double tx = x + (kCellW - kThumb) / 2.0, ty = y + 8;
  auto it = m_thumbs.find(i);
  if (it == m_thumbs.end()) {
    // The library drops the notices still queued when it restarts its pass
    // (a new visible range): a cell on screen looks at its item itself.
    if (cairo_surface_t* s = SurfaceOf(item->GetThumbnail())) {
      it = m_thumbs.emplace(i, s).first;
      if (m_host.onFilled) m_host.onFilled(i);
    }
  }
  if (it != m_thumbs.end()) {
    cairo_surface_t* s = it->second;
    const double w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // The smaller of the two ratios fits the picture into the box and keeps its shape. A 256 by
    // 128 surface gets min(0.5, 1) = 0.5 and becomes 128 by 64, with 32 pixels free above and
    // below; a 64 by 64 one is enlarged by 2.
    const double k = std::min(kThumb / w, kThumb / h);
    // Save and restore confine the translation and scale to the picture; the name and marks below
    // are placed in unscaled cell coordinates.
    cairo_save(cr);
    cairo_translate(cr, tx + (kThumb - w * k) / 2, ty + (kThumb - h * k) / 2);
    cairo_scale(cr, k, k);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    // The placeholder until the worker's notice comes.
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_rectangle(cr, tx + 16, ty + 16, kThumb - 32, kThumb - 32);
    cairo_fill(cr);
  }
  PangoLayout* layout = gtk_widget_create_pango_layout(m_area, nullptr);
  // Pango measures in its own units, PANGO_SCALE to the pixel. Without a set width, neither the
  // ellipsis nor the centring would have anything to work against.
  pango_layout_set_width(layout, (kCellW - 12) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout, GtkText(item->GetFileName().str()).c_str(), -1);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, x + 6, y + kThumb + 16);
  pango_cairo_show_layout(cr, layout);
  // The check mark, top left.
  const bool checked = item->IsFileUnchecked() == 0;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, x + 8, y + 8, 16, 16);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (checked) {
    cairo_set_source_rgb(cr, 0.1, 0.55, 0.1);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x + 11, y + 16);
    cairo_line_to(cr, x + 15, y + 21);
    cairo_line_to(cr, x + 22, y + 11);
    cairo_stroke(cr);
  }
  // A stack's badge with its page count, top right.
  if (item->GetDataType() == 1) {
    const std::string pages = std::to_string(item->GetStackCount());
    // The layout is used again for the badge. Removing the width limit makes the measured size
    // that of the number alone, not of a 138 pixel line.
    pango_layout_set_width(layout, -1);
    pango_layout_set_text(layout, pages.c_str(), -1);
    int pw, ph;
    pango_layout_get_pixel_size(layout, &pw, &ph);
    cairo_set_source_rgb(cr, 0.85, 0.35, 0.1);
    // The badge grows to the left with its number and ends 8 pixels before the cell's right edge:
    // a text 14 wide gives a box from 118 to 142, with the text starting at 123, 5 pixels inside.
    cairo_rectangle(cr, x + kCellW - pw - 18, y + 8, pw + 10, ph + 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, x + kCellW - pw - 13, y + 9);
    pango_cairo_show_layout(cr, layout);
  }
  g_object_unref(layout);
}

// The label exists only between Build and the end of Run; the host's callback gets the text either
// way, and without the conversion made for GTK.
void CView::Status(const std::string& text) {
  if (m_status) gtk_label_set_text(GTK_LABEL(m_status), GtkText(text).c_str());
  if (m_host.onStatus) m_host.onStatus(text);
}

// ---- editing ---------------------------------------------------------------------

std::vector<long> CView::Selection() const {
  // The indices the editing commands work on, in ascending order. With nothing selected the
  // focused item stands in, so a command also works after mere keyboard movement; the result is
  // empty when there is no such item either.
  std::vector<long> out(m_selected.begin(), m_selected.end());
  if (out.empty() && Item(m_lFocus)) out.push_back(m_lFocus);
  return out;
}

// Runs a change of the folder; the library tells the user what went wrong
// (a read-only catalogue, say) and the window shows what the catalogue now
// holds.
bool CView::Edit(const char* pszWhat, const std::function<BOOL()>& op) {
  // All changes to the catalogue from this window's commands run through here, apart from the
  // saving of values. The window is reloaded whether or not the change succeeded, since a failed
  // operation may have done part of its work.
  BOOL ok = FALSE;
  try {
    ok = op();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    ok = FALSE;
  }
  // This rebuilds m_items, so item pointers and indices the caller took before the edit no longer
  // describe the list. The status comes after it because Reload writes an item count of its own,
  // which would otherwise replace the result.
  Reload();
  Status(std::string(pszWhat) + (ok ? "" : ": not done"));
  return ok != FALSE;
}

void CView::ToggleCheck() {
  const std::vector<long> sel = Selection();
  if (sel.empty()) return;
  // All checked when any is unchecked, as a person toggling a group means.
  bool anyUnchecked = false;
  // With one checked and one unchecked item selected this is true and both become checked; only a
  // group that is checked throughout becomes unchecked. It is settled before the first change, so
  // that all items get the same state.
  for (long i : sel) anyUnchecked = anyUnchecked || Item(i)->IsFileUnchecked() != 0;
  Edit("check", [&] {
    // 0 stands for checked and 1 for unchecked, the same sense in which DrawCell reads
    // IsFileUnchecked.
    for (long i : sel) Item(i)->SetCheckState(anyUnchecked ? 0 : 1, TRUE);
    return TRUE;
  });
}

void CView::StackSelection() {
  const std::vector<long> sel = Selection();
  // Selection may also return just the focused item, and that alone makes no stack.
  if (sel.size() < 2) {
    Status("select two or more items to stack");
    return;
  }
  Edit("stack", [&] {
    CPtrList list;
    for (long i : sel) list.AddTail(Item(i));
    return m_pFolder->StackFile(&list) != nullptr;
  });
  // The stacked items no longer stand at their former places, and Reload has put the old indices
  // back, so the selection is dropped. The same holds after a delete and a move.
  m_selected.clear();
}

void CView::UnstackSelection() {
  const std::vector<long> sel = Selection();
  Edit("unstack", [&] {
    // Becomes true when at least one stack was taken apart. In the loop UnStack stands before the
    // "or", so it is still called for each further stack after one has succeeded. Items that are
    // not stacks are passed over, and a selection without any stack reports "not done".
    BOOL any = FALSE;
    // From the end, so the places of the stacks still to come stay.
    for (auto it = sel.rbegin(); it != sel.rend(); ++it)
      if (Item(*it)->GetDataType() == 1) any = m_pFolder->UnStack(Item(*it)) || any;
    return any;
  });
}

// Moves the selected files to the trash first and then takes their items out of the catalogue. The
// order lets a file that could not be moved stay in both places: it is reported and left out of
// the list, while the others go on.
void CView::DeleteSelection() {
  const std::vector<long> sel = Selection();
  if (sel.empty()) return;
  std::vector<Deleted> group;
  CPtrList list;
  for (long i : sel) {
    CItemFile* item = Item(i);
    // Name and path are copied while the item is still in the folder; UndoDelete needs them after
    // it has gone.
    Deleted d{item->GetFileName().str(), HostOf(item->GetFullPathFileName().str())};
    std::string error;
    // A host without a trash callback counts as a refusal, so no file is removed from the
    // catalogue without having been moved.
    if (!m_host.trash || !m_host.trash(d.strHostPath, error)) {
      AfxMessageBox(("Cannot move " + d.strHostPath + " to the trash: " + error).c_str(), MB_OK | MB_ICONHAND);
      continue;
    }
    group.push_back(d);
    list.AddTail(item);
  }
  if (group.empty()) return;
  // The group becomes undoable only once the catalogue has dropped the items. It is added after
  // Edit has returned, because the reload inside sets m_undo aside and puts it back.
  if (Edit("delete", [&] { return m_pFolder->DeleteItem(&list); })) m_undo.push_back(group);
  m_selected.clear();
}

// Reverses the latest delete, and so a repeated undo walks back through the groups. The files
// return to the folder first, and only then is the catalogue asked to take their names back.
void CView::UndoDelete() {
  if (m_undo.empty()) {
    Status("nothing to undo");
    return;
  }
  std::vector<Deleted> group = m_undo.back();
  m_undo.pop_back();
  Edit("undo delete", [&] {
    BOOL ok = TRUE;
    CPtrList names;
    // The folder takes a list of name lists, here with a single entry. CPtrList holds bare
    // pointers, so this vector owns the name list until UndoDelete has returned.
    std::vector<std::unique_ptr<CStringList>> keep;
    auto names1 = std::make_unique<CStringList>();
    for (const Deleted& d : group) {
      std::string error;
      if (!m_host.untrash || !m_host.untrash(d.strHostPath, error)) {
        AfxMessageBox(("Cannot bring back " + d.strHostPath + ": " + error).c_str(), MB_OK | MB_ICONHAND);
        // A file that did not come back is not named to the catalogue. The rest are still
        // restored, but the edit as a whole is then reported as not done.
        ok = FALSE;
        continue;
      }
      names1->AddTail(CString(d.strName.c_str()));
    }
    names.AddTail(names1.get());
    // Moving the unique_ptr hands over ownership but leaves the list at the same address, so the
    // pointer already in names stays valid.
    keep.push_back(std::move(names1));
    return m_pFolder->UndoDelete(&names) && ok;
  });
}

// lTarget is a gap between items, as OnMotion finds it: the items go before the one with that
// index. Negative means that there is no drop place.
void CView::MoveSelectionTo(long lTarget) {
  const std::vector<long> sel = Selection();
  if (sel.empty() || lTarget < 0) return;
  // Onto itself: nothing moves.
  if (sel.size() == 1 && (sel[0] == lTarget || sel[0] + 1 == lTarget)) return;
  const long n = (long)m_items.size();
  // The folder takes an existing item and a side, not a gap. With 10 items, gap 10 becomes item 9
  // with the after flag set. The selection is not empty here, so n is at least 1.
  const bool bAfter = lTarget >= n;  // past the end: after the last item
  const long target = bAfter ? n - 1 : lTarget;
  Edit("move", [&] {
    CPtrList list;
    for (long i : sel) list.AddTail(Item(i));
    return m_pFolder->MoveItemToIndex(&list, target, bAfter ? TRUE : FALSE);
  });
  m_selected.clear();
}

// The menu passes 0 to sort by name and 1 to sort by date.
void CView::SortBy(short nType) {
  Edit("sort", [&] {
    m_pFolder->SetSortType(nType);
    return TRUE;
  });
}

// ---- the item's values and the search ----------------------------------------------

// The values a file item keeps under the keywords 1, 2 and 3.
constexpr long kKeywords[3] = {1, 2, 3};
// Used for more than labels: the same words name the entries for screen readers, end their widget
// names (qd-value-Key) and are the names given to the host's onPlaced.
constexpr const char* kValueNames[3] = {"Key", "Author", "Memo"};

// Refills the panel only when the focus has moved to another item, so a click on the item already
// shown does not wipe out values typed but not yet saved.
void CView::FocusChanged() {
  if (m_lShown != m_lFocus) ShowProperties();
}

void CView::ShowProperties() {
  if (!m_propName) return;
  // Remembers which item the entries describe; SaveProperties writes to this one and not to
  // whatever has the focus by then.
  m_lShown = m_lFocus;
  CItemFile* item = Item(m_lFocus);
  gtk_label_set_text(GTK_LABEL(m_propName), item ? GtkText(item->GetFileName().str()).c_str() : "");
  std::string dates;
  if (item) {
    const CString created = item->GetCreateTime().Format("%Y-%m-%d %H:%M");
    const CString modified = item->GetModifyTime().Format("%Y-%m-%d %H:%M");
    dates = "created " + created.str() + "\nmodified " + modified.str();
  }
  gtk_label_set_text(GTK_LABEL(m_propDates), dates.c_str());
  for (int k = 0; k < 3; ++k) {
    // An item that has no property under a keyword gets a blank, disabled entry, since there is
    // nothing the text could be stored in.
    CPropertyInfo* info = item ? item->GetPropertyInfo(kKeywords[k]) : nullptr;
    gtk_entry_set_text(GTK_ENTRY(m_propValues[k]), info ? GtkText(info->GetProperData().str()).c_str() : "");
    gtk_widget_set_sensitive(m_propValues[k], info != nullptr);
  }
}

void CView::SaveProperties() {
  // -2, or an index that has gone out of range, gives no item, and nothing is saved.
  CItemFile* item = Item(m_lShown);
  if (!item) return;
  bool saved = true;
  // The three values are set first, then written together by one UpdateProperty, and only after
  // that are the changed flags looked at. Checked any earlier, a flag would only tell that a value
  // had been set.
  try {
    for (int k = 0; k < 3; ++k)
      if (CPropertyInfo* info = item->GetPropertyInfo(kKeywords[k]))
        info->SetProperData(gtk_entry_get_text(GTK_ENTRY(m_propValues[k])));
    item->UpdateProperty(FALSE);
    // A value whose save failed keeps its changed flag.
    for (int k = 0; k < 3; ++k) {
      CPropertyInfo* info = item->GetPropertyInfo(kKeywords[k]);
      if (info && info->IsModify()) saved = false;
    }
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    saved = false;
  }
  if (!saved)
    AfxMessageBox(("The values of " + item->GetFileName().str() + " were not saved: its catalogue refused them").c_str(),
                  MB_OK | MB_ICONHAND);
  Status(saved ? "values saved" : "values not saved");
}

// Searches from the host's root, not from the folder on show, and lists the hits as file name and
// full Windows path. The old hits go first, so searching for an empty text simply clears the list.
void CView::Search(const std::string& text) {
  GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(m_hits)));
  gtk_list_store_clear(store);
  if (text.empty()) return;
  // Name, key, author and memo, as `qdhost search` searches by default
  // and with its field options.
  constexpr DWORD kFields = 0x2 | 0x4 | 0x8 | 0x20;
  CString strRoot(m_host.strRoot.c_str()), strText(text.c_str()), strFrom, strTo;
  CStringList result;
  try {
    QDDB_SearchEx(strRoot, &result, kFields, strText, 0, FALSE, strFrom, strTo, nullptr, nullptr, nullptr, nullptr,
                  nullptr);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  int n = 0;
  // GetNext returns the entry at pos and moves pos on; it becomes null after the last one. If the
  // search threw, the hits gathered up to then are still listed.
  for (POSITION pos = result.GetHeadPosition(); pos;) {
    const std::string win = result.GetNext(pos).str();
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    // Shows what follows the last backslash: "C:\a\b.tif" appears as "b.tif". For a path without
    // one, rfind gives npos, npos + 1 wraps to 0, and the whole text is shown. The full path goes
    // into column 1, where the activation handler reads it.
    gtk_list_store_set(store, &it, 0, GtkText(win.substr(win.rfind('\\') + 1)).c_str(), 1, win.c_str(), -1);
    ++n;
  }
  Status(std::to_string(n) + " found for \"" + text + "\"");
}

GtkWidget* CView::PropertiesPanel() {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
  m_propName = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(m_propName), 0.0f);
  gtk_label_set_ellipsize(GTK_LABEL(m_propName), PANGO_ELLIPSIZE_MIDDLE);
  m_propDates = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(m_propDates), 0.0f);
  gtk_grid_attach(GTK_GRID(grid), m_propName, 0, 0, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), m_propDates, 0, 1, 2, 1);
  // The values take grid rows 2 to 4, below the name and dates that span both columns in rows 0
  // and 1; the button follows in row 5.
  for (int k = 0; k < 3; ++k) {
    GtkWidget* label = gtk_label_new(kValueNames[k]);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    m_propValues[k] = gtk_entry_new();
    gtk_widget_set_hexpand(m_propValues[k], TRUE);
    atk_object_set_name(gtk_widget_get_accessible(m_propValues[k]), kValueNames[k]);
    gtk_widget_set_name(m_propValues[k], (std::string("qd-value-") + kValueNames[k]).c_str());
    // Enter in a value saves the item's values.
    g_signal_connect(m_propValues[k], "activate", G_CALLBACK(+[](GtkEntry*, gpointer p) {
                       static_cast<CView*>(p)->SaveProperties();
                     }),
                     this);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 2 + k, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), m_propValues[k], 1, 2 + k, 1, 1);
  }
  GtkWidget* save = gtk_button_new_with_label("Save values");
  g_signal_connect(save, "clicked",
                   G_CALLBACK(+[](GtkButton*, gpointer p) { static_cast<CView*>(p)->SaveProperties(); }), this);
  gtk_grid_attach(GTK_GRID(grid), save, 1, 5, 1, 1);
  return grid;
}

GtkWidget* CView::SearchPanel() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* entry = gtk_search_entry_new();
  m_search = entry;
  atk_object_set_name(gtk_widget_get_accessible(entry), "Search");
  gtk_widget_set_name(entry, "qd-search");
  g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer p) {
                     static_cast<CView*>(p)->Search(gtk_entry_get_text(e));
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  m_hits = NameList(GTK_TREE_MODEL(gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING)), "Found");
  // A hit opens its folder with the file in focus.
  g_signal_connect(m_hits, "row-activated",
                   G_CALLBACK(+[](GtkTreeView* tv, GtkTreePath* path, GtkTreeViewColumn*, gpointer p) {
                     auto* v = static_cast<CView*>(p);
                     GtkTreeIter it;
                     GtkTreeModel* model = gtk_tree_view_get_model(tv);
                     if (!gtk_tree_model_get_iter(model, &it, path)) return;
                     gchar* win = nullptr;
                     gtk_tree_model_get(model, &it, 1, &win, -1);
                     // gtk_tree_model_get hands out a newly allocated string, so it is copied and
                     // then released before any of the returns below.
                     const std::string hit = win ? win : "";
                     g_free(win);
                     const size_t slash = hit.rfind('\\');
                     // Splits at the last backslash: "C:\a\b.tif" opens "C:\a", and the loop then
                     // looks for "b.tif", ignoring case as Windows names do.
                     if (slash == std::string::npos || !v->Open(hit.substr(0, slash))) return;
                     for (long i = 0; i < (long)v->m_items.size(); ++i)
                       if (strcasecmp(v->m_items[(size_t)i]->GetFileName().GetString(), hit.c_str() + slash + 1) == 0) {
                         // Set after Open, which clears the selection and puts the focus back on
                         // the first item.
                         v->m_lFocus = i;
                         v->m_selected = {i};
                         v->ScrollTo(i);
                       }
                     v->ShowProperties();
                     gtk_widget_queue_draw(v->m_area);
                   }),
                   this);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_size_request(scroll, -1, 120);
  gtk_container_add(GTK_CONTAINER(scroll), m_hits);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  return box;
}

// ---- GTK handlers -------------------------------------------------------------------

gboolean CView::OnDraw(GtkWidget*, cairo_t* cr, gpointer p) {
  static_cast<CView*>(p)->Draw(cr);
  // TRUE tells GTK that the drawing is done and stops further handlers.
  return TRUE;
}

gboolean CView::OnPress(GtkWidget* w, GdkEventButton* e, gpointer p) {
  auto* v = static_cast<CView*>(p);
  // GTK sends keys to the focused widget, so without this OnKey would hear nothing after a click
  // in the tree or an entry. It comes before the button test, and so applies to each mouse button.
  gtk_widget_grab_focus(w);
  // A double click also arrives as an event of another type after the ordinary presses; letting it
  // through would toggle a Ctrl selection once more.
  if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return FALSE;
  const long i = v->IndexAt(e->x, e->y);
  if (i < 0) {
    v->m_selected.clear();
  } else if (e->state & GDK_CONTROL_MASK) {
    // erase returns how many entries it removed, so 0 means that the item was not selected and has
    // to be added.
    if (!v->m_selected.erase(i)) v->m_selected.insert(i);
    v->m_lAnchor = i;
  } else if (e->state & GDK_SHIFT_MASK) {
    // The anchor stays where it was, so successive Shift clicks turn around it: with anchor 3, a
    // click on 6 selects 3 to 6, and a following one on 1 selects 1 to 3.
    v->m_selected.clear();
    for (long k = std::min(i, v->m_lAnchor); k <= std::max(i, v->m_lAnchor); ++k) v->m_selected.insert(k);
  } else {
    // A press on an item already selected leaves the group whole, because it may be the start of
    // dragging it; if no drag follows, OnRelease narrows the selection to that item. Only a plain
    // press on an item can begin a drag.
    if (!v->m_selected.count(i)) v->m_selected = {i};
    v->m_lAnchor = i;
    v->m_bPressed = true;
    v->m_dPressX = e->x;
    v->m_dPressY = e->y;
  }
  if (i >= 0) v->m_lFocus = i;
  v->FocusChanged();
  gtk_widget_queue_draw(w);
  return TRUE;
}

gboolean CView::OnMotion(GtkWidget* w, GdkEventMotion* e, gpointer p) {
  auto* v = static_cast<CView*>(p);
  if (!v->m_bPressed) return FALSE;
  // A hand that trembles during a click must not reorder the folder, so a drag begins only 8
  // pixels away from the press. Once begun, it goes on even if the pointer returns.
  if (!v->m_bDragging && std::hypot(e->x - v->m_dPressX, e->y - v->m_dPressY) < 8) return TRUE;
  v->m_bDragging = true;
  // The drop place: before the cell under the pointer (its right half:
  // after it); past the last cell, the end.
  long i = v->IndexAt(e->x, e->y);
  // With x = 400 the pointer is 100 pixels into column 2, beyond the half at 75, so the drop goes
  // after that cell. No cell under the pointer means the end of the list.
  if (i < 0) i = (long)v->m_items.size();
  else if (std::fmod(e->x, kCellW) > kCellW / 2.0) ++i;
  v->m_lDrop = i;
  gtk_widget_queue_draw(w);
  return TRUE;
}

gboolean CView::OnRelease(GtkWidget* w, GdkEventButton* e, gpointer p) {
  auto* v = static_cast<CView*>(p);
  if (e->button != 1) return FALSE;
  // The drag's values are copied and the members reset before MoveSelectionTo runs, so whatever
  // redraws its reload and messages bring find no drag in progress.
  const bool dragging = v->m_bDragging;
  const long drop = v->m_lDrop;
  v->m_bPressed = v->m_bDragging = false;
  v->m_lDrop = -1;
  if (dragging) v->MoveSelectionTo(drop);
  else if (!(e->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) {
    // A plain click ends with just this item selected, even when the press had kept a larger group
    // for dragging. With Ctrl or Shift the choice made in OnPress stands.
    const long i = v->IndexAt(e->x, e->y);
    if (i >= 0) v->m_selected = {i};
  }
  gtk_widget_queue_draw(w);
  return TRUE;
}

gboolean CView::OnKey(GtkWidget* w, GdkEventKey* e, gpointer p) {
  auto* v = static_cast<CView*>(p);
  const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0, shift = (e->state & GDK_SHIFT_MASK) != 0;
  const long n = (long)v->m_items.size(), cols = v->Columns();
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(v->m_scroll));
  // A page is the number of whole rows that fit, at least one: a height of 600 gives 3 rows, 15
  // items in 5 columns.
  const long pageItems = std::max(1L, (long)(gtk_adjustment_get_page_size(adj) / kCellH)) * cols;
  // The movement keys only compute a target here and share the code after the switch; the command
  // keys return from their own case. Returning FALSE for other keys leaves them to GTK.
  long to = -1;
  switch (e->keyval) {
    case GDK_KEY_Left: to = v->m_lFocus - 1; break;
    case GDK_KEY_Right: to = v->m_lFocus + 1; break;
    case GDK_KEY_Up: to = v->m_lFocus - cols; break;
    case GDK_KEY_Down: to = v->m_lFocus + cols; break;
    case GDK_KEY_Home: to = 0; break;
    case GDK_KEY_End: to = n - 1; break;
    case GDK_KEY_Page_Up: to = v->m_lFocus - pageItems; break;
    case GDK_KEY_Page_Down: to = v->m_lFocus + pageItems; break;
    case GDK_KEY_space: v->ToggleCheck(); return TRUE;
    case GDK_KEY_Delete: v->DeleteSelection(); return TRUE;

    case GDK_KEY_a:
    case GDK_KEY_A:
      if (!ctrl) return FALSE;
      v->m_selected.clear();
      for (long i = 0; i < n; ++i) v->m_selected.insert(i);
      gtk_widget_queue_draw(w);
      return TRUE;
    case GDK_KEY_z:
    case GDK_KEY_Z:
      if (!ctrl) return FALSE;
      v->UndoDelete();
      return TRUE;
    case GDK_KEY_g:
    case GDK_KEY_G:
      if (!ctrl) return FALSE;
      if (shift) v->UnstackSelection(); else v->StackSelection();
      return TRUE;
    default: return FALSE;
  }
  // Has to come before the clamp: with no items its upper bound would be -1, below the lower one,
  // which std::clamp does not allow.
  if (n == 0) return TRUE;
  // Movement stops at the ends: in 5 columns, Up from item 3 gives -2 and lands on item 0.
  to = std::clamp(to, 0L, n - 1);
  v->m_lFocus = to;
  // Shift stretches the selection from the anchor to the new focus; without it the target becomes
  // both the only selected item and the new anchor.
  if (shift) {
    v->m_selected.clear();
    for (long k = std::min(to, v->m_lAnchor); k <= std::max(to, v->m_lAnchor); ++k) v->m_selected.insert(k);
  } else {
    v->m_selected = {to};
    v->m_lAnchor = to;
  }
  v->ScrollTo(to);
  v->FocusChanged();
  gtk_widget_queue_draw(w);
  return TRUE;
}

void CView::OnScrolled(GtkAdjustment*, gpointer p) { static_cast<CView*>(p)->TellVisibleRange(); }

void CView::OnResized(GtkWidget*, GdkRectangle*, gpointer p) {
  auto* v = static_cast<CView*>(p);
  // A new width can change the number of columns, which moves items to other rows; the layout
  // therefore comes before the visible range.
  v->Relayout();
  v->TellVisibleRange();
}

gboolean CView::OnClose(GtkWidget*, GdkEvent*, gpointer p) {
  // TRUE keeps GTK from destroying the window at once. Run does that itself after its loop has
  // ended and the listener is gone.
  static_cast<CView*>(p)->m_bClosed = true;
  return TRUE;
}

void CView::OnFolderActivated(GtkTreeView* tv, GtkTreePath* path, GtkTreeViewColumn*, gpointer p) {
  auto* v = static_cast<CView*>(p);
  GtkTreeModel* model = gtk_tree_view_get_model(tv);
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter(model, &it, path)) return;
  gchar* win = nullptr;
  gtk_tree_model_get(model, &it, 1, &win, -1);
  if (win) v->Open(win);
  // The string was allocated by gtk_tree_model_get and belongs to the caller; g_free accepts null
  // as well.
  g_free(win);
}

// The directories under the root, as far as kMaxTreeEntries; unreadable
// ones are passed over.
void CView::FillTree() {
  GtkTreeStore* store = GTK_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(m_tree)));
  gtk_tree_store_clear(store);
  const std::string root = HostOf(m_host.strRoot);
  if (root.empty()) return;
  int count = 0;
  // A named std::function, so that the lambda can call itself. It adds one row and then its
  // subdirectories below it; the root has no parent row and is shown by its full path.
  std::function<void(const fs::path&, GtkTreeIter*)> add = [&](const fs::path& dir, GtkTreeIter* parent) {
    GtkTreeIter it;
    gtk_tree_store_append(store, &it, parent);
    const std::string name = parent ? dir.filename().string() : dir.string();
    gtk_tree_store_set(store, &it, 0, GtkText(name).c_str(), 1, WinOf(dir.string()).c_str(), -1);
    std::vector<fs::path> subs;
    // With an error code the iterator does not throw: a directory that fails ends its own listing,
    // and the rest of the tree is still filled.
    std::error_code ec;
    for (fs::directory_iterator d(dir, fs::directory_options::skip_permission_denied, ec), end; !ec && d != end;
         d.increment(ec)) {
      std::error_code e2;
      const std::string leaf = d->path().filename().string();
      // Names beginning with a dot, plain files and symbolic links are passed over. Following
      // links could lead back to a parent directory and repeat the same branch.
      if (leaf.empty() || leaf[0] == '.' || !d->is_directory(e2) || d->is_symlink(e2)) continue;
      // The catalogue's own side-file directories are no folders to show.
      if (strcasecmp(leaf.c_str(), "WORK") == 0) continue;
      subs.push_back(d->path());
    }
    // The file system gives entries in no fixed order. Gathering them first allows sorting, and
    // the directory is closed again before the descent begins.
    std::sort(subs.begin(), subs.end());
    // The count covers the whole tree, not one level, so with the root's row there are at most
    // 4000 rows.
    for (const fs::path& s : subs)
      if (++count < kMaxTreeEntries) add(s, &it);
  };
  add(fs::path(root), nullptr);
  gtk_tree_view_expand_to_path(GTK_TREE_VIEW(m_tree), gtk_tree_path_new_first());
}

GtkWidget* CView::Menu() {
  GtkWidget* bar = gtk_menu_bar_new();
  struct Entry {
    const char* pszMenu;
    const char* pszLabel;
    std::function<void()> run;
  };
  // On the heap because the menu items keep pointers to its elements long after this method has
  // returned. It must not grow once the handlers are connected, since that would move the
  // elements.
  auto* entries = new std::vector<Entry>{
      {"Folder", "Reload (F5)", [this] { Reload(); }},
      {"Folder", "Sort by name", [this] { SortBy(0); }},
      {"Folder", "Sort by date", [this] { SortBy(1); }},
      {"Folder", "Close (Ctrl+W)", [this] { m_bClosed = true; }},
      {"Edit", "Check or uncheck (Space)", [this] { ToggleCheck(); }},
      {"Edit", "Stack (Ctrl+G)", [this] { StackSelection(); }},
      {"Edit", "Unstack (Ctrl+Shift+G)", [this] { UnstackSelection(); }},
      {"Edit", "Delete to the trash (Delete)", [this] { DeleteSelection(); }},
      {"Edit", "Undo delete (Ctrl+Z)", [this] { UndoDelete(); }},
      {"Backup", "Backup information...", [] { QDDB_ShowBackupInfo(); }},
  };
  // Ties the entries to the menu bar: they are deleted when the bar is destroyed.
  g_object_set_data_full(G_OBJECT(bar), "qd-entries", entries,
                         [](gpointer p) { delete static_cast<std::vector<Entry>*>(p); });
  std::map<std::string, GtkWidget*> menus;
  for (Entry& e : *entries) {
    // A reference to the map's slot, so the menu created below is remembered for later entries of
    // the same name. Menus appear in the order in which the entries first name them.
    GtkWidget*& menu = menus[e.pszMenu];
    if (!menu) {
      menu = gtk_menu_new();
      GtkWidget* top = gtk_menu_item_new_with_label(e.pszMenu);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    GtkWidget* item = gtk_menu_item_new_with_label(e.pszLabel);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) { (*static_cast<Entry*>(p)).run(); }),
                     &e);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return bar;
}

// Opens the folder first, so that a failure returns before any widget exists. Then it makes the
// widgets, connects them, and only after that sets the listener and shows the window.
bool CView::Build(std::string& error) {
  if (!Open(m_host.strFolder)) {
    error = "cannot open " + m_host.strFolder;
    return false;
  }
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(m_window), 1000, 700);
  // Open has already run, but without a window it could not set the title.
  gtk_window_set_title(GTK_WINDOW(m_window), GtkText("qdhost view - " + m_strFolder).c_str());
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnClose), this);
  // The window's own keys, wherever the focus is: close and reload.
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer p) -> gboolean {
                     auto* v = static_cast<CView*>(p);
                     const bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
                     if (ctrl && (e->keyval == GDK_KEY_w || e->keyval == GDK_KEY_q)) {
                       v->m_bClosed = true;
                       return TRUE;
                     }
                     if (e->keyval == GDK_KEY_F5) {
                       v->Reload();
                       return TRUE;
                     }
                     // The window's handler sees a key before the focused widget does; FALSE lets
                     // it travel on to the grid, tree or entry.
                     return FALSE;
                   }),
                   this);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(m_window), box);
  gtk_box_pack_start(GTK_BOX(box), Menu(), FALSE, FALSE, 0);
  GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);

  m_tree = NameList(GTK_TREE_MODEL(gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_STRING)), "Folders");
  g_signal_connect(m_tree, "row-activated", G_CALLBACK(OnFolderActivated), this);
  GtkWidget* treeScroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(treeScroll), m_tree);
  GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_size_request(side, 240, -1);
  gtk_box_pack_start(GTK_BOX(side), SearchPanel(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(side), treeScroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(side), PropertiesPanel(), FALSE, FALSE, 0);
  gtk_paned_pack1(GTK_PANED(paned), side, FALSE, TRUE);

  m_area = gtk_drawing_area_new();
  gtk_widget_set_can_focus(m_area, TRUE);
  // A drawing area does not receive button, motion or key events unless they are asked for, and
  // the handlers below would stay silent.
  gtk_widget_add_events(m_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_KEY_PRESS_MASK);
  atk_object_set_name(gtk_widget_get_accessible(m_area), "Items");
  g_signal_connect(m_area, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(m_area, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(m_area, "button-release-event", G_CALLBACK(OnRelease), this);
  g_signal_connect(m_area, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(m_area, "key-press-event", G_CALLBACK(OnKey), this);
  m_scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // There is no horizontal scrolling, because the number of columns follows the width.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(m_scroll), m_area);
  g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(m_scroll)), "value-changed",
                   G_CALLBACK(OnScrolled), this);
  g_signal_connect(m_scroll, "size-allocate", G_CALLBACK(OnResized), this);
  gtk_paned_pack2(GTK_PANED(paned), m_scroll, TRUE, TRUE);

  m_status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(m_status), 0.0f);
  atk_object_set_name(gtk_widget_get_accessible(m_status), "Status");
  gtk_box_pack_start(GTK_BOX(box), m_status, FALSE, FALSE, 2);

  FillTree();
  // Captures this, so the listener must be taken away before the view goes; Run does so once its
  // loop has ended.
  m_host.setListener([this](UINT m, WPARAM w, LPARAM l) { OnMessage(m, w, l); });
  gtk_widget_show_all(m_window);
  gtk_widget_grab_focus(m_area);
  m_gtk.AdoptWindow(m_window);
  Relayout();
  ShowProperties();
  Status(std::to_string(m_items.size()) + " items");
  if (m_host.onPlaced) {
    // Once the window has its layout.
    while (gtk_events_pending()) gtk_main_iteration();
    // Reports the centre of a widget in window coordinates, under the given name.
    auto tell = [this](const char* name, GtkWidget* w) {
      int x = 0, y = 0;
      if (gtk_widget_translate_coordinates(w, m_window, gtk_widget_get_allocated_width(w) / 2,
                                           gtk_widget_get_allocated_height(w) / 2, &x, &y))
        m_host.onPlaced(name, x, y);
    };
    tell("search", m_search);
    for (int k = 0; k < 3; ++k) tell(kValueNames[k], m_propValues[k]);
  }
  return true;
}

void CView::Run() {
  m_gtk.RunUntil([this] { return m_bClosed; });
  // The order matters: first no more messages reach the view, then the driver lets go of the
  // window, and only then are the widgets destroyed. A message arriving later would reach
  // OnMessage with widgets that are gone.
  m_host.setListener(nullptr);
  m_gtk.ReleaseWindow(m_window);
  gtk_widget_destroy(m_window);
  m_window = nullptr;
  // The methods that test these pointers, such as Relayout, TellVisibleRange and Status, then
  // leave the destroyed widgets alone.
  m_area = m_scroll = m_tree = m_status = nullptr;
}

}  // namespace

// The entry point the host looks up by name, with C linkage so that the name is found unaltered.
// It returns once the window is closed: 0 on success, or 1 with the reason in the caller's buffer,
// cut to fit and terminated by snprintf.
extern "C" int QDView_Run(const QDViewHost* pHost, char* pszError, size_t cbError) {
  auto fail = [&](const std::string& why) {
    if (pszError && cbError) std::snprintf(pszError, cbError, "%s", why.c_str());
    return 1;
  };
  // setListener is the one callback required here, since Build and Run call it without a test; the
  // view checks the others before using them.
  if (pHost == nullptr || !pHost->setListener) return fail("no host");
  // The view needs the GTK driver itself, for its event loop and for adopting the window; with
  // another driver the cast gives null and the call ends with a message.
  auto* gtk = dynamic_cast<CGtkUiDriver*>(&qd::ui::GetDriver());
  if (gtk == nullptr) return fail("the window needs the GTK driver (--ui gtk)");
  CView view(*pHost, *gtk);
  std::string error;
  if (!view.Build(error)) return fail(error);
  view.Run();
  return 0;
}
