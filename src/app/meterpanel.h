#pragma once

// The metering panel frmMeterData: the Voltage, Current, System, Frequency and Status frames,
// the value labels Label(0) to Label(12) (object names "Label_<i>", each in its own small frame
// "Frame_<i>"), the ratio buttons btnPTRatio and btnCTRatio, and the lamp rows ledTiming and
// ledTrip. It only shows what the decoder computed.

#include "metering/meterdata.h"

#include <QColor>
#include <QObject>
#include <QWidget>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;

namespace kx7 {

// A small filled circle with a black border.
class StatusLamp : public QWidget {
    Q_OBJECT
public:
    explicit StatusLamp(QWidget* parent);
    [[nodiscard]] QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    [[nodiscard]] int colourAssignments() const { return m_assignments; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
    int m_assignments = 0;
};

inline const QColor kLampFirst(128, 128, 128);
inline const QColor kLampLit(255, 0, 0);
inline const QColor kLampCleared(127, 127, 127);

class MeterPanel : public QObject {
    Q_OBJECT
public:
    // Builds the panel's frames inside `frmMeterData` for the build.
    MeterPanel(QGroupBox* frmMeterData, const Variant& variant, double dpi);

    // Every value label back to "0" (enabled or not, as it was).
    void ClearMeterValues();
    // The texts, enabled states and lamp colours of one decoded reply. A lamp's colour is
    // assigned only when it changes, so unchanged lamps are not repainted.
    void showDisplay(const MeterDisplay& display);
    // The ground-fault build lays out its right column at metering start: with the Status frame
    // and shorter System and Frequency frames, or without it and taller.
    void setStatusFrameShown(bool shown);

    [[nodiscard]] QPushButton* btnPTRatio() const { return m_btnPTRatio; }
    [[nodiscard]] QPushButton* btnCTRatio() const { return m_btnCTRatio; }
    // Label(i), or nullptr when the build has none (the ground-fault build's Label(12)).
    [[nodiscard]] QLabel* valueLabel(int i) const { return m_labels[std::size_t(i)]; }
    [[nodiscard]] StatusLamp* lamp(bool trip, int bit) const;

private:
    QGroupBox* addFrame(const char* name, const char* caption, const QRect& twips);
    void addValueRow(QGroupBox* frame, int row, const char* caption, int label, int frameIndex,
                     const char* captionName = nullptr);
    QPushButton* addRatioRow(QGroupBox* frame, int row, const char* caption, const char* button);
    void buildStatusFrame();
    void place(QWidget* w, const QRect& twips) const;

    const Variant& m_variant;
    double m_dpi;
    QGroupBox* m_panel;
    QGroupBox* m_frmSystem = nullptr;
    QGroupBox* m_frmFrequency = nullptr;
    QGroupBox* m_frmStatus = nullptr;
    QPushButton* m_btnPTRatio = nullptr;
    QPushButton* m_btnCTRatio = nullptr;
    std::array<QLabel*, kMeterLabelCount> m_labels{};
    std::array<QWidget*, kMeterLabelCount> m_frames{};
    QLabel* m_label4 = nullptr; // "Phase B - C"
    QLabel* m_label6 = nullptr; // "Phase C - A"
    std::array<StatusLamp*, kLampCount> m_ledTiming{};
    std::array<StatusLamp*, kLampCount> m_ledTrip{};
};

} // namespace kx7
