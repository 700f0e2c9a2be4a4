#include "peer.h"

#include <QApplication>
#include <QDataWidgetMapper>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "app/window_definition.h"
#include "toolkit/gbk_codec.h"

namespace {

constexpr const char* kConnection = "peer";

// Which control of the program's window shows each column; the peer places a field of the same
// size there. The program's link caption repeats column 10 and has no field of its own here.
struct FieldPlace {
  int column;
  const char* control;
};
constexpr FieldPlace kFields[] = {
    {1, "编辑框12"}, {2, "编辑框14"}, {3, "编辑框2"},   {4, "编辑框3"},
    {5, "编辑框13"}, {6, "编辑框4"},  {7, "编辑框5"},   {8, "编辑框6"},
    {9, "编辑框7"},  {10, "编辑框9"}, {11, "编辑框10"}, {12, "编辑框11"},
    {13, "组合框1"}, {14, "组合框2"}, {0, "组合框3"},   {15, "编辑框17"},
};
constexpr int kIntroductionColumn = 9;

const ControlDef* controlDef(const char* name) {
  for (const ControlDef& def : mainWindowControls())
    if (!std::strcmp(def.name, name)) return &def;
  return nullptr;
}

}  // namespace

struct SqlPeer::Impl {
  QWidget window;
  QTableView* view = nullptr;
  // The model holds the connection's query: it goes before the connection is removed.
  std::unique_ptr<QSqlQueryModel> model;
  QDataWidgetMapper mapper;
  std::vector<QWidget*> fields;  // by column

  ~Impl() {
    mapper.clearMapping();
    view->setModel(nullptr);
    model.reset();
    QSqlDatabase::database(kConnection, false).close();
  }
};

SqlPeer::~SqlPeer() {
  impl_.reset();
  QSqlDatabase::removeDatabase(kConnection);
}

std::unique_ptr<SqlPeer> makeSqlPeer(std::string& error) {
  if (!QSqlDatabase::isDriverAvailable("QMYSQL")) {
    error = "the QMYSQL driver is missing (Debian package libqt6sql6-mysql)";
    return nullptr;
  }
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", kConnection);
    // "localhost" would mean the default socket to this driver: TCP, as the program connects.
    const char* host = BOOKAUDIT_DB_HOST;
    db.setHostName(std::strcmp(host, "localhost") ? host : "127.0.0.1");
    if (const char* port = std::getenv("MYSQL_TCP_PORT")) db.setPort(std::atoi(port));
    db.setUserName(BOOKAUDIT_DB_USER);
    db.setPassword(BOOKAUDIT_DB_PASSWORD);
    db.setDatabaseName(BOOKAUDIT_DB_NAME);
    if (!db.open()) {
      error = "the peer could not connect: " + db.lastError().text().toStdString();
      db = QSqlDatabase();
      QSqlDatabase::removeDatabase(kConnection);
      return nullptr;
    }
  }

  std::unique_ptr<SqlPeer> peer(new SqlPeer);
  peer->impl_ = std::make_unique<SqlPeer::Impl>();
  SqlPeer::Impl& d = *peer->impl_;
  d.window.setObjectName("SqlPeer");
  d.window.setWindowTitle("QSqlQueryModel + QTableView + QDataWidgetMapper");
  // As large as the program's window.
  for (QWidget* ours : QApplication::topLevelWidgets())
    if (ours->objectName() == QLatin1String("MainWindow")) d.window.setFixedSize(ours->size());
  d.model = std::make_unique<QSqlQueryModel>();

  // The grid where the program has its own, with the same row height and selection.
  const ControlDef* gridDef = controlDef(kGrid);
  d.view = new QTableView(&d.window);
  d.view->setGeometry(gridDef->left, gridDef->top, gridDef->width, gridDef->height);
  d.view->setModel(d.model.get());
  d.view->setSelectionBehavior(QAbstractItemView::SelectRows);
  d.view->setSelectionMode(QAbstractItemView::SingleSelection);
  d.view->setWordWrap(false);
  d.view->verticalHeader()->hide();
  d.view->verticalHeader()->setDefaultSectionSize(d.view->fontMetrics().height() + 4);
  d.view->horizontalHeader()->setMinimumSectionSize(0);

  d.mapper.setModel(d.model.get());
  d.fields.assign(16, nullptr);
  for (const FieldPlace& place : kFields) {
    const ControlDef* def = controlDef(place.control);
    QWidget* field;
    if (place.column == kIntroductionColumn) {
      auto* text = new QPlainTextEdit(&d.window);
      text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      field = text;
    } else {
      field = new QLineEdit(&d.window);
    }
    field->setGeometry(def->left, def->top, def->width, def->height);
    field->setVisible(!(def->style & Hidden));
    d.mapper.addMapping(field, place.column);
    d.fields[place.column] = field;
  }
  // The usual wiring: the view's current row is the mapper's.
  QObject::connect(d.view->selectionModel(), &QItemSelectionModel::currentRowChanged, &d.mapper,
                   &QDataWidgetMapper::setCurrentModelIndex);
  d.window.show();
  return peer;
}

int SqlPeer::list(const Text& statement, const HeaderSet& headers) {
  Impl& d = *impl_;
  d.model->setQuery(decodeGbk(statement), QSqlDatabase::database(kConnection, false));
  if (d.model->lastError().isValid()) return -1;
  const int columns = d.model->columnCount();
  // As the program titles its grid: a column past the header set keeps the width 50.
  for (int k = 0; k < columns; ++k) {
    const char* title = nullptr;
    int width = 50;
    if (headerEntry(headers, k, &title, &width))
      d.model->setHeaderData(k, Qt::Horizontal, QString::fromUtf8(title));
    d.view->setColumnWidth(k, width);
  }
  const int rows = d.model->rowCount();
  if (rows > 0) d.view->setCurrentIndex(d.model->index(0, 0));
  return rows;
}

QWidget* SqlPeer::window() {
  return &impl_->window;
}

QWidget* SqlPeer::grid() {
  return impl_->view;
}

int SqlPeer::currentRow() const {
  const QModelIndex i = impl_->view->selectionModel()->currentIndex();
  return i.isValid() ? i.row() : -1;
}

std::string SqlPeer::fieldText(int column) const {
  QWidget* field = impl_->fields.at(static_cast<size_t>(column));
  if (auto* text = qobject_cast<QPlainTextEdit*>(field)) return text->toPlainText().toStdString();
  return static_cast<QLineEdit*>(field)->text().toStdString();
}
