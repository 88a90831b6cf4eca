#pragma once
// The texts a widget draws, as its painter hands them to the paint engine:
// what a user reads on screen, an elided text with its "…" in place of
// what was cut. A widget's render() into a DrawnTexts records them in the
// order drawn, a text in the runs its scripts and underlines make.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QString>
#include <QStringList>
#include <QTextItem>
#include <QWidget>

namespace orvane::test {

class DrawnTexts : public QPaintDevice {
 public:
  // Everything `widget` draws, `ratio` device pixels to a pixel.
  static QStringList of(QWidget& widget, double ratio = 1.0) {
    DrawnTexts device(widget.size(), ratio);
    widget.render(&device);
    return device.engine_.texts;
  }

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return size_.width() * 254 / 960;
      case PdmHeightMM:
        return size_.height() * 254 / 960;
      case PdmNumColors:
        return 0x7fffffff;
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDevicePixelRatio:
        return static_cast<int>(ratio_);
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(ratio_ * devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  DrawnTexts(QSize size, double ratio) : size_(size), ratio_(ratio) {}

  class Recorder : public QPaintEngine {
   public:
    QStringList texts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
    Type type() const override { return User; }
  };

  mutable Recorder engine_;
  QSize size_;
  double ratio_;
};

// A menu or button text as shown: access-key marks taken out.
inline QString withoutAccessKey(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

}  // namespace orvane::test
