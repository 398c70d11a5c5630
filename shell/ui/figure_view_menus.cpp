// The figure view's menus: the document's own menus and its figures in the window's menu bar,
// its languages, imports and exports in the window's Edit menu, the figures in the contextual
// menu; the validation of their items (enabled, checked) and what each does; the figure
// window's commands on the view's instance.
//
// Each figure window carries its document's menus for as long as it shows the document; they are
// made again after a reload and a change of language.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>

#include "shell/ui/figure_view.h"
#include "shell/ui/figure_window.h"
#include "shell/ui/ui.h"

namespace {

constexpr int32_t kMenuCapacity = 16;
constexpr int kMenuBarIndex = 3; // where the document's menus go: after File, Edit and Figure
constexpr char kLanguageItems = 'l'; // the engine's letter of the language items

// A stamp that changes whenever the clipboard does (import entries are enabled by it).
int32_t clipboardStamp() {
  static int32_t stamp = 0;
  static bool watching = false;
  if (!watching) {
    watching = true;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] { ++stamp; });
  }
  return stamp;
}

QString clipboardText() {
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText() ? data->text() : QString();
}

// An item of the document's menus: the engine's letter of the menus it belongs to ('l'
// languages, 'm' the document's own, 'f' its figures, 'i' imports, 'e' exports) and the tag of
// its document element.
class DocumentMenuAction : public QAction {
public:
  DocumentMenuAction(const QString &text, char kind, int32_t tag, QObject *parent)
      : QAction(text, parent), kind(kind), tag(tag) {}
  const char kind;
  const int32_t tag;
};

} // namespace

// ---- Making the menus ------------------------------------------------------------------------

void FigureView::fillMenu(QMenu *menu, const std::vector<DocMenuItem> &items, char kind, DocumentCommand command) {
  for (const DocMenuItem &item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.tag == EngineDocuments::kSubmenuTag) {
      QMenu *sub = menu->addMenu(item.text);
      connect(sub, &QMenu::aboutToShow, this, [this, sub] { validateMenu(sub); });
      fillMenu(sub, item.items, kind, command);
    } else {
      QAction *a = new DocumentMenuAction(item.text, kind, item.tag, menu);
      menu->addAction(a);
      connect(a, &QAction::triggered, this, [this, command, tag = item.tag] { (this->*command)(tag); });
    }
  }
}

QMenu *FigureView::buildMenu(const DocMenu &docMenu, char kind, DocumentCommand command, QWidget *parent) {
  QMenu *menu = new QMenu(docMenu.title, parent);
  fillMenu(menu, docMenu.items, kind, command);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
  return menu;
}

void FigureView::addInstanceMenus() {
  removeInstanceMenus();
  if (!menuBar_ || !editMenu_ || terminated_) return;
  EngineDocuments *docs = documents();
  auto insertIntoBar = [this](QMenu *menu) {
    const QList<QAction *> bar = menuBar_->actions();
    QAction *before = bar.value(kMenuBarIndex, nullptr);
    QAction *item = before != nullptr ? menuBar_->insertMenu(before, menu) : menuBar_->addMenu(menu);
    barItems_.push_back(item);
  };
  // The figures, then the document's own menus before them.
  const QList<DocMenu> figures = docs->makeMenus(instanceId_, DocMenuFigures, 1);
  if (!figures.isEmpty())
    insertIntoBar(buildMenu(figures.first(), DocMenuFigures, &FigureView::showDocumentFigure, menuBar_));
  const QList<DocMenu> own = docs->makeMenus(instanceId_, DocMenuOwn, kMenuCapacity);
  for (qsizetype i = own.size() - 1; i >= 0; --i)
    if (!own[i].items.empty()) insertIntoBar(buildMenu(own[i], DocMenuOwn, &FigureView::runMenuCommand, menuBar_));
  // The Edit menu: before its anchor a separator, "Copy As", "Paste As", a separator and
  // "Language"; without an anchor only a separator and "Language" at its end.
  QAction *before = editAnchor_ && editMenu_->actions().contains(editAnchor_.data()) ? editAnchor_.data() : nullptr;
  const bool anchored = before != nullptr;
  auto insert = [this, &before](QAction *item) {
    editMenu_->insertAction(before, item);
    editItems_.push_back(item);
    if (before != nullptr) before = item;
  };
  auto separator = [this] {
    QAction *s = new QAction(editMenu_);
    s->setSeparator(true);
    return s;
  };
  const QList<DocLanguage> languages = docs->languages(instanceId_);
  if (!languages.isEmpty()) {
    QMenu *menu = new QMenu(tr("Language"), editMenu_);
    for (const DocLanguage &l : languages) {
      QAction *a = new DocumentMenuAction(l.name, kLanguageItems, l.tag, menu);
      menu->addAction(a);
      connect(a, &QAction::triggered, this, [this, tag = l.tag] { chooseLanguage(tag); });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    if (before != nullptr) {
      insert(menu->menuAction());
      insert(separator());
    } else {
      insert(separator());
      insert(menu->menuAction());
    }
  }
  if (!anchored) return;
  bool made = false;
  for (char kind : {DocMenuImport, DocMenuExport}) {
    const QList<DocMenu> menus = docs->makeMenus(instanceId_, kind, 1);
    if (menus.isEmpty()) continue;
    const DocumentCommand command =
        kind == DocMenuImport ? &FigureView::importClipboard : &FigureView::exportToClipboard;
    insert(buildMenu(menus.first(), kind, command, editMenu_)->menuAction());
    made = true;
  }
  if (made) insert(separator());
}

void FigureView::removeInstanceMenus() {
  // The menus belong to the menu bar and the Edit menu: when those are gone, so are they. Taken
  // out, they go once control is back in the event loop (the item chosen may be one of theirs).
  for (QAction *item : barItems_) {
    if (!menuBar_) break;
    menuBar_->removeAction(item);
    item->menu()->deleteLater();
  }
  barItems_.clear();
  for (QAction *item : editItems_) {
    if (!editMenu_) break;
    editMenu_->removeAction(item);
    if (item->menu() != nullptr) item->menu()->deleteLater();
    else item->deleteLater();
  }
  editItems_.clear();
}

void FigureView::addContextualInstanceMenus() {
  if (contextPlots_ == nullptr) return; // once taken out, it does not come back
  const QList<DocMenu> figures = documents()->makeMenus(instanceId_, DocMenuFigures, 1);
  if (figures.isEmpty()) {
    contextMenu_->removeAction(contextPlots_);
    contextPlots_->deleteLater();
    contextPlots_ = nullptr;
    return;
  }
  if (QMenu *old = contextPlots_->menu()) old->deleteLater();
  contextPlots_->setMenu(buildMenu(figures.first(), DocMenuFigures, &FigureView::showDocumentFigure, contextMenu_));
}

void FigureView::languageChanged() {
  addInstanceMenus();
  const QString t = title();
  if (!t.isEmpty()) window()->setWindowTitle(t);
  if (FigureWindow *w = qobject_cast<FigureWindow *>(window())) w->setZRFileInfo();
  refresh();
}

// ---- Validation ----------------------------------------------------------------------------------

bool FigureView::validate(QAction *action) {
  const DocumentMenuAction *item = dynamic_cast<const DocumentMenuAction *>(action);
  if (item == nullptr) return action->isEnabled();
  bool enabled = true;
  if (item->tag != EngineDocuments::kRemoveTag) {
    const int32_t flags = documents()->menuFlags(instanceId_, item->kind, item->tag, clipboardStamp(), clipboardText());
    enabled = (flags & 1) != 0;
    action->setCheckable((flags & 2) != 0);
    action->setChecked((flags & 2) != 0);
  }
  action->setEnabled(enabled);
  return enabled;
}

void FigureView::validateMenu(QMenu *menu) {
  for (QAction *a : menu->actions())
    if (!a->isSeparator()) validate(a);
}

// ---- What the items do ------------------------------------------------------------------------------

void FigureView::menuCommand(const std::function<bool()> &call) {
  bool redisplay = false;
  {
    EngineWrapper::DrawScope scope(engine(), drawCallbacks(), drawUserData());
    redisplay = call();
  }
  afterEvent(0, redisplay);
}

void FigureView::undo() { menuCommand([this] { return documents()->undo(instanceId_) == ZRRedraw; }); }

void FigureView::redo() { menuCommand([this] { return documents()->redo(instanceId_) == ZRRedraw; }); }

void FigureView::selectAllSubPlots() {
  menuCommand([this] { return documents()->selectAllSubPlots(instanceId_) != 0; });
}

void FigureView::toggleLockedScale() {
  menuCommand([this] {
    documents()->lockedScale(instanceId_);
    return true;
  });
}

template <typename R>
void FigureView::toggleTargetOption(R (EngineDocuments::*change)(int32_t id, int32_t kind), int32_t kind) {
  menuCommand([this, change, kind] {
    (documents()->*change)(instanceId_, kind);
    return true;
  });
}

void FigureView::toggleScaleOption(int32_t kind) { toggleTargetOption(&EngineDocuments::setScaleOption, kind); }

void FigureView::toggleGrid(int32_t kind) { toggleTargetOption(&EngineDocuments::setGrid, kind); }

void FigureView::toggleFigureOption(int32_t kind) { toggleTargetOption(&EngineDocuments::setOption, kind); }

void FigureView::toggleCamProperty(int32_t kind) { toggleTargetOption(&EngineDocuments::changeCamProperty, kind); }

void FigureView::setSubPlotLayout(int32_t tag) {
  menuCommand([this, tag] {
    if (tag == kLayoutFixed || tag == kLayoutProportional)
      documents()->makeSubPlotsFree(instanceId_, tag == kLayoutFixed);
    else documents()->setSubPlotArray(instanceId_, tag / 10, tag % 10);
    return true;
  });
}

void FigureView::toggleIdleProcessing() {
  menuCommand([this] {
    documents()->setIdleState(instanceId_, !documents()->isIdleEnabled(instanceId_));
    return false;
  });
}

void FigureView::chooseLanguage(int32_t tag) {
  {
    EngineWrapper::DrawScope scope(engine(), drawCallbacks(), drawUserData());
    if (documents()->selectLanguage(instanceId_, tag)) {
      languageChanged(); // its menus are made anew
      return;
    }
  }
  afterEvent(0, false);
}

void FigureView::runMenuCommand(int32_t tag) {
  menuCommand([this, tag] { return tag > 0 && documents()->execMenuCmd(instanceId_, tag) != 0; });
}

void FigureView::showDocumentFigure(int32_t tag) {
  menuCommand([this, tag] { return documents()->setSubPlot(instanceId_, tag) != 0; });
}

void FigureView::importClipboard(int32_t tag) {
  menuCommand([this, tag] {
    const QString text = clipboardText();
    return !text.isNull() && documents()->importText(instanceId_, tag, text) != 0;
  });
}

void FigureView::exportToClipboard(int32_t tag) {
  menuCommand([this, tag] {
    QString text;
    const int32_t rc = documents()->exportText(instanceId_, tag, &text);
    if (rc == 0) QGuiApplication::clipboard()->setText(text);
    return rc != 0;
  });
}
