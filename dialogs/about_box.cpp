#include "dialogs/about_box.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/build_info.h"
#include "dialogs/dialog_placement.h"
#include "platform/qt/image_list.h"

namespace orvane {

namespace {

// The designed size, and the least the box keeps if its texts need more.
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

// At least as tall as its designed row, taller where the font needs it.
QLabel* notice(const QString& text, QWidget* parent, int designedHeight) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumHeight(designedHeight);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QBoxLayout* column(int top = 0) {
  auto* c = new QVBoxLayout;
  c->setSpacing(0);
  c->setContentsMargins(0, top, 0, 0);
  return c;
}

}  // namespace

AboutBox::AboutBox(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  // The small dialog size of the program's family: the texts fit the
  // designed boxes.
  QFont small = font();
  small.setPointSizeF(9);
  setFont(small);

  iconLabel = new QLabel(this);
  iconLabel->setFixedSize(36, 36);
  iconLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  iconLabel->setAlignment(Qt::AlignCenter);
  iconLabel->setAutoFillBackground(true);
  QPalette silver = iconLabel->palette();
  silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  iconLabel->setPalette(silver);
  // At the screen's own pixels, so a scaled desktop shows it drawn, not enlarged.
  iconLabel->setPixmap(programIcon().pixmap(QSize(32, 32), iconLabel->devicePixelRatioF()));

  titleLabel = notice(QString(), this, 24);
  QPalette black = titleLabel->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  titleLabel->setPalette(black);
  versionLabel = notice(QString(), this, 24);

  okButton = new QPushButton(QStringLiteral("OK"), this);
  okButton->setMinimumSize(92, 23);
  okButton->setDefault(true);  // Enter presses it; Esc, as for every dialog, closes the box
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

  purposeNotice = notice(QStringLiteral("フォルダの使用容量を調べます。"), this, 17);
  purposeNotice->setContentsMargins(2, 0, 0, 0);
  separator = new EtchedLine(this);
  separator->setFixedHeight(3);
  warrantyNotice = notice(QStringLiteral("本ソフトウェアは無保証です。"), this, 24);
  liabilityNotice = notice(QStringLiteral("ご使用による損害について、作者は責任を負いません。"), this, 12);

  // Load.
  if (owner) setWindowIcon(owner->windowIcon());
  const QString title = QString::fromUtf8(build::kTitle);
  setWindowTitle(title + QStringLiteral("のﾊﾞｰｼﾞｮﾝ情報"));
  versionLabel->setText(QStringLiteral("ﾊﾞｰｼﾞｮﾝ %1.%2.%3")
                          .arg(build::kVersionMajor)
                          .arg(build::kVersionMinor)
                          .arg(build::kVersionRevision));
  titleLabel->setText(title);
  layOut();
}

void AboutBox::layOut() {
  // The designed margins and gaps: the picture and the texts beside it 16
  // pixels from the top, the OK button 8, the lines of text 24 apart, the
  // notices below the groove.
  QBoxLayout* picture = column(8);
  picture->addWidget(iconLabel);
  picture->addStretch(1);
  QBoxLayout* texts = column(8);
  texts->addWidget(titleLabel);
  texts->addWidget(versionLabel);
  texts->addWidget(purposeNotice);
  QBoxLayout* button = column();
  button->addWidget(okButton);
  button->addStretch(1);
  auto* top = new QHBoxLayout;
  top->setSpacing(0);
  top->setContentsMargins(16, 8, 10, 0);
  top->addLayout(picture);
  top->addSpacing(18);
  top->addLayout(texts, 1);
  top->addLayout(button);

  auto* groove = new QHBoxLayout;
  groove->setContentsMargins(6, 0, 5, 0);
  groove->addWidget(separator);

  QBoxLayout* notices = column();
  notices->setContentsMargins(24, 0, 5, 0);
  notices->addWidget(warrantyNotice);
  notices->addWidget(liabilityNotice);

  QBoxLayout* whole = column();
  setLayout(whole);
  whole->addLayout(top);
  whole->addSpacing(10);
  whole->addLayout(groove);
  whole->addSpacing(10);
  whole->addLayout(notices);
  whole->addStretch(1);

  fitSize();
}

void AboutBox::fitSize() {
  // Not resizable: the designed size, or what the texts need in the font of
  // the day if that is more.
  QLayout* whole = layout();
  // Activating forgets what the inner layouts knew of the old font.
  whole->invalidate();
  whole->activate();
  setFixedSize(whole->totalSizeHint().expandedTo(QSize(kClientWidthPx, kClientHeightPx)));
  // Now, not at the next show: the box is read and placed before it shows.
  whole->setGeometry(rect());
}

void AboutBox::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && layout()) fitSize();
}

void AboutBox::placeOver(const OwnerGeometry& owner) {
  placeDialogOver(*this, owner);
}

}  // namespace orvane
