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

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setFixedSize(kClientWidthPx, kClientHeightPx);
  // The small dialog size of the program's family: the texts fit the
  // designed boxes.
  QFont small = font();
  small.setPointSizeF(9);
  setFont(small);

  iconLabel = new QLabel(this);
  iconLabel->setGeometry(16, 16, 36, 36);
  iconLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  iconLabel->setAlignment(Qt::AlignCenter);
  iconLabel->setAutoFillBackground(true);
  QPalette silver = iconLabel->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  iconLabel->setPalette(silver);
  // At the screen's own pixels, so a scaled desktop shows it drawn, not enlarged.
  iconLabel->setPixmap(programIcon().pixmap(QSize(32, 32), iconLabel->devicePixelRatioF()));

  titleLabel = notice(QString(), this, 70, 16, 203, 16);
  QPalette black = titleLabel->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  titleLabel->setPalette(black);
  versionLabel = notice(QString(), this, 70, 40, 75, 15);

  okButton = new QPushButton(QStringLiteral("OK"), this);
  okButton->setGeometry(280, 8, 92, 23);
  okButton->setDefault(true);  // Enter presses it; Esc, as for every dialog, closes the box
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

  purposeNotice = notice(QStringLiteral("フォルダの使用容量を調べます。"), this, 72, 64, 209, 17);
  separator = new EtchedLine(this);
  separator->setGeometry(6, 91, 371, 3);
  warrantyNotice = notice(QStringLiteral("本ソフトウェアは無保証です。"), this, 24, 104, 219, 12);
  liabilityNotice = notice(QStringLiteral("ご使用による損害について、作者は責任を負いません。"), this, 24, 128, 311, 12);
  liabilityNotice->adjustSize();  // grows to fit its text

  // Load.
  if (owner) setWindowIcon(owner->windowIcon());
  const QString title = QString::fromUtf8(build::kTitle);
  setWindowTitle(title + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
  versionLabel->setText(QStringLiteral("ﾊﾞｰｼﾞｮﾝ %1.%2.%3")
                          .arg(build::kVersionMajor)
                          .arg(build::kVersionMinor)
                          .arg(build::kVersionRevision));
  versionLabel->adjustSize();
  titleLabel->setText(title);
}

void AboutBox::placeOver(const OwnerGeometry& owner) {
  placeDialogOver(*this, owner);
}

}  // namespace orvane
