#include "dialogs/about_box.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "app/build_info.h"
#include "dialogs/dialog_placement.h"
#include "platform/qt/image_list.h"

namespace orvane {

namespace {

constexpr int kClientWidthPx = 382;
constexpr int kClientHeightPx = 159;

// An etched groove: a grey one-pixel stroke over a white two-pixel one.
class EtchedLine : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(0, 0, width(), 1, QColor(0x80, 0x80, 0x80));
    p.fillRect(1, 1, width() - 1, 2, Qt::white);
  }
};

QLabel* notice(const QString& text, QWidget* parent, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->move(x, y);
  // At least the designed box, taller where the font needs it.
  label->resize(w, std::max(h, label->sizeHint().height()));
  return label;
}

}  // namespace

FrmVersion::FrmVersion(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setFixedSize(kClientWidthPx, kClientHeightPx);
  // The small dialog size of the program's family: the texts fit the
  // designed boxes.
  QFont small = font();
  small.setPointSizeF(9);
  setFont(small);

  picIcon = new QLabel(this);
  picIcon->setGeometry(16, 16, 36, 36);
  picIcon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  picIcon->setAlignment(Qt::AlignCenter);
  picIcon->setAutoFillBackground(true);
  QPalette silver = picIcon->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  picIcon->setPalette(silver);
  // At the screen's own pixels, so a scaled desktop shows it drawn, not enlarged.
  picIcon->setPixmap(programIcon().pixmap(QSize(32, 32), picIcon->devicePixelRatioF()));

  lblTitle = notice(QString(), this, 70, 16, 203, 16);
  QPalette black = lblTitle->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  lblTitle->setPalette(black);
  lblVersion = notice(QString(), this, 70, 40, 75, 15);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setGeometry(280, 8, 92, 23);
  cmdOK->setDefault(true);  // Enter presses it; Esc, as for every dialog, closes the box
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  Label3 = notice(QStringLiteral("フォルダの使用容量を調べます。"), this, 72, 64, 209, 17);
  Line1 = new EtchedLine(this);
  Line1->setGeometry(6, 91, 371, 3);
  Label1 = notice(QStringLiteral("本ソフトウェアは無保証です。"), this, 24, 104, 219, 12);
  Label2 = notice(QStringLiteral("ご使用による損害について、作者は責任を負いません。"), this, 24, 128, 311, 12);
  Label2->adjustSize();  // grows to fit its text

  // Load.
  if (owner) setWindowIcon(owner->windowIcon());
  const QString title = QString::fromUtf8(build::kTitle);
  setWindowTitle(title + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
  lblVersion->setText(QStringLiteral("ﾊﾞｰｼﾞｮﾝ %1.%2.%3")
                          .arg(build::kVersionMajor)
                          .arg(build::kVersionMinor)
                          .arg(build::kVersionRevision));
  lblVersion->adjustSize();
  lblTitle->setText(title);
}

void FrmVersion::placeOver(const OwnerGeometry& owner) {
  placeDialogOver(*this, owner);
}

}  // namespace orvane
