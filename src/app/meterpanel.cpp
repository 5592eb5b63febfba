/*
 * Builds the metering panel from plain Qt widgets and updates it from decoded replies. The
 * constructor lays out the frames in twips and records the value labels, their boxes and the lamps
 * in arrays, which the later calls use by index. Label numbers, box numbers and row positions are
 * independent of each other. An array slot stays null where the build has no such label, so code
 * that walks the labels has to test for it.
 */
#include "meterpanel.h"

#include "twips.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace kx7 {
namespace {

// Frame positions on the panel, in twips. The right column has two layouts: with the Status
// frame (the design) and, in a ground-fault relay without status words, taller without it.
const QRect kVoltage{150, 360, 4500, 3195};
// Ends at 3675 + 2700 = 6375, the same bottom edge as the Status frame (4680 + 1695), so both
// columns finish level.
const QRect kCurrent{150, 3675, 4500, 2700};
const QRect kSystemShort{4800, 360, 4500, 2655};
// The tall frame ends at 360 + 3120 = 3480 and the tall Frequency frame starts at 3675, level with
// Current. The short pair ends at 3060 + 1515 = 4575, which leaves room for Status at 4680. Change
// each pair together.
const QRect kSystemTall{4800, 360, 4500, 3120};
const QRect kFrequencyShort{4800, 3060, 4500, 1515};
const QRect kFrequencyTall{4800, 3675, 4500, 1935};
const QRect kStatus{4800, 4680, 4500, 1695};

// Row n starts at 330 + n * 570. Row 4, the last in the Voltage frame, starts at 2610 and ends at
// 3060, inside the frame's height of 3195.
constexpr int kRowTop = 330;
constexpr int kRowStep = 570;
constexpr int kCaptionLeft = 150;
constexpr int kCaptionWidth = 1700;
constexpr int kValueLeft = 1900;
constexpr int kValueWidth = 2400;
constexpr int kValueHeight = 450;

// Lamp columns, left to right: bit 8 "OV" down to bit 0 "REC".
constexpr int kLampColumnsLeft = 900;
constexpr int kLampColumnWidth = 390;
constexpr int kLampSize = 240;

const QString kValueStyle =
    QStringLiteral("QLabel { color: rgb(0, 255, 0); background-color: black; }"
                   "QLabel:disabled { color: rgb(128, 128, 128); }");

// The format is set explicitly because QLabel otherwise guesses, and could take text that looks
// like markup as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The starting grey (128) differs from the cleared grey (127), so the first reply that carries
// lamp states assigns a colour to every lamp, including the unlit ones.
StatusLamp::StatusLamp(QWidget* parent) : QWidget(parent), m_colour(kLampFirst) {}

void StatusLamp::setColour(const QColor& colour) {
    m_colour = colour;
    ++m_assignments;
    update();
}

void StatusLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_colour);
    // A one-pixel pen is centred on the outline. Moving the ellipse in by half a pixel keeps the
    // whole border inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// The variant is kept by reference and must outlive the panel. All frames are built here for both
// builds, and the right column starts in its short layout.
MeterPanel::MeterPanel(QGroupBox* frmMeterData, const Variant& variant, double dpi)
    : QObject(frmMeterData), m_variant(variant), m_dpi(dpi), m_panel(frmMeterData) {
    QGroupBox* voltage = addFrame("frmVoltage", " Voltage ", kVoltage);
    addValueRow(voltage, 0, "Phase A - B", 0, 0);
    addValueRow(voltage, 1, "Phase B - C", 1, 1, "Label4");
    addValueRow(voltage, 2, "Phase C - A", 2, 2, "Label6");
    addValueRow(voltage, 3, "Bus A - B", 3, 3);
    m_btnPTRatio = addRatioRow(voltage, 4, "PT Ratio", "btnPTRatio");

    QGroupBox* current = addFrame("frmCurrent", " Current ", kCurrent);
    if (variant.isToc()) {
        addValueRow(current, 0, "Phase A", 4, 4);
        addValueRow(current, 1, "Phase B", 5, 5);
        addValueRow(current, 2, "Phase C", 12, 12);
    } else {
        addValueRow(current, 0, "Phase B", 4, 4);
        addValueRow(current, 1, "Ground ", 5, 5);
    }
    // Row 3 in both builds: with only two current rows, row 2 stays empty and the button keeps its
    // place.
    m_btnCTRatio = addRatioRow(current, 3, "CT Ratio", "btnCTRatio");

    m_frmSystem = addFrame("frmSystem", " System ", kSystemShort);
    // VA and VAR cross over: label 9 sits in box 11 and label 11 in box 9. Code that needs both
    // must not use one number for the two arrays.
    addValueRow(m_frmSystem, 0, "VA", 9, 11);
    addValueRow(m_frmSystem, 1, "Watts ", 10, 10);
    addValueRow(m_frmSystem, 2, "VAR", 11, 9);
    addValueRow(m_frmSystem, 3, "Power Factor", 8, 8);

    m_frmFrequency = addFrame("frmFrequency", " Frequency ", kFrequencyShort);
    addValueRow(m_frmFrequency, 0, "Generator ", 6, 6);
    addValueRow(m_frmFrequency, 1, " Bus ", 7, 7);

    buildStatusFrame();
}

// The rectangle is relative to the widget's parent, so each frame's rows count from that frame's
// own corner.
void MeterPanel::place(QWidget* w, const QRect& twips) const {
    w->setGeometry(twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), m_dpi));
}

QGroupBox* MeterPanel::addFrame(const char* name, const char* caption, const QRect& twips) {
    auto* frame = new QGroupBox(QString::fromLatin1(caption), m_panel);
    frame->setObjectName(QString::fromLatin1(name));
    place(frame, twips);
    return frame;
}

// A caption name is for labels 1 and 2, whose captions are greyed along with their values. Label 1
// goes to m_label4 and any other to m_label6. Both indexes must be below kMeterLabelCount, as the
// arrays are not range-checked.
void MeterPanel::addValueRow(QGroupBox* frame, int row, const char* caption, int label,
                             int frameIndex, const char* captionName) {
    const int top = kRowTop + row * kRowStep;
    QLabel* title = plainLabel(QString::fromLatin1(caption), frame);
    place(title, {kCaptionLeft, top, kCaptionWidth, kValueHeight});
    title->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    if (captionName) {
        title->setObjectName(QString::fromLatin1(captionName));
        (label == 1 ? m_label4 : m_label6) = title;
    }

    auto* box = new QFrame(frame);
    box->setObjectName(QStringLiteral("Frame_%1").arg(frameIndex));
    box->setFrameShape(QFrame::Box);
    place(box, {kValueLeft, top, kValueWidth, kValueHeight});
    QLabel* value = plainLabel(QStringLiteral("0"), box);
    value->setObjectName(QStringLiteral("Label_%1").arg(label));
    value->setAlignment(Qt::AlignCenter);
    value->setStyleSheet(kValueStyle);
    QFont font = value->font();
    font.setPointSize(12);
    font.setBold(true);
    value->setFont(font);
    // The inner rectangle depends on the box's size and border, so this has to follow
    // setFrameShape() and place().
    value->setGeometry(box->contentsRect());
    m_labels[std::size_t(label)] = value;
    m_frames[std::size_t(frameIndex)] = box;
}

QPushButton* MeterPanel::addRatioRow(QGroupBox* frame, int row, const char* caption,
                                     const char* button) {
    const int top = kRowTop + row * kRowStep;
    QLabel* title = plainLabel(QString::fromLatin1(caption), frame);
    place(title, {kCaptionLeft, top, kCaptionWidth, kValueHeight});
    // The button holds the bare number and ":1" is a separate label, so the caption can be read
    // back as the ratio.
    auto* ratio = new QPushButton(QStringLiteral("1"), frame);
    ratio->setObjectName(QString::fromLatin1(button));
    place(ratio, {kValueLeft, top, 1000, kValueHeight});
    QLabel* suffix = plainLabel(QStringLiteral(":1"), frame);
    place(suffix, {kValueLeft + 1060, top, 400, kValueHeight});
    return ratio;
}

void MeterPanel::buildStatusFrame() {
    m_frmStatus = addFrame("frmStatus", " Status", kStatus);
    const int captionTop = 300;
    const int rowTops[2] = {700, 1150};
    const char* rowCaptions[2] = {"Timing", "Trip"};
    const char* rowNames[2] = {"Label12", "Label13"};
    for (int r = 0; r < 2; ++r) {
        QLabel* title = plainLabel(QString::fromLatin1(rowCaptions[r]), m_frmStatus);
        title->setObjectName(QString::fromLatin1(rowNames[r]));
        place(title, {120, rowTops[r], 760, kLampSize});
    }
    for (int bit = 0; bit < kLampCount; ++bit) {
        // Bits run right to left: with nine lamps, bit 8 is at 900 + 0 * 390 = 900 and bit 0 at
        // 900 + 8 * 390 = 4020.
        const int left = kLampColumnsLeft + (kLampCount - 1 - bit) * kLampColumnWidth;
        QLabel* caption = plainLabel(lampCaption(m_variant, bit), m_frmStatus);
        caption->setObjectName(QStringLiteral("Label11_%1").arg(bit));
        caption->setAlignment(Qt::AlignCenter);
        // Each caption is one column wide and starts 60 twips left of its lamp, so neighbouring
        // captions meet without overlapping.
        place(caption, {left - 60, captionTop, kLampColumnWidth, 300});
        for (int r = 0; r < 2; ++r) {
            auto* lamp = new StatusLamp(m_frmStatus);
            lamp->setObjectName(
                QStringLiteral("%1_%2").arg(r == 0 ? "ledTiming" : "ledTrip").arg(bit));
            place(lamp, {left, rowTops[r], kLampSize, kLampSize});
            (r == 0 ? m_ledTiming : m_ledTrip)[std::size_t(bit)] = lamp;
        }
    }
}

// The bit must be from 0 to kLampCount - 1; nothing checks it here.
StatusLamp* MeterPanel::lamp(bool trip, int bit) const {
    return (trip ? m_ledTrip : m_ledTiming)[std::size_t(bit)];
}

// Resets texts only: the lamps keep the colours of the last reply.
void MeterPanel::ClearMeterValues() {
    for (QLabel* label : m_labels) {
        if (label)
            label->setText(QStringLiteral("0"));
    }
}

void MeterPanel::showDisplay(const MeterDisplay& display) {
    for (int i = 0; i < kMeterLabelCount; ++i) {
        QLabel* label = m_labels[std::size_t(i)];
        if (!label) // the ground-fault build has no Label(12)
            continue;
        if (label->text() != display.labels[std::size_t(i)])
            label->setText(display.labels[std::size_t(i)]);
        label->setEnabled(display.valuesEnabled);
    }
    // The loop has just given labels 1 and 2 the common state; this sets them, their boxes and
    // their captions by the phase B and C flag. While values are disabled this is skipped, so the
    // captions and boxes keep their previous state.
    if (display.valuesEnabled) {
        const bool bc = display.phasesBCEnabled;
        for (QWidget* w :
             {static_cast<QWidget*>(m_label4), static_cast<QWidget*>(m_label6), m_frames[1],
              m_frames[2], static_cast<QWidget*>(m_labels[1]), static_cast<QWidget*>(m_labels[2])})
            w->setEnabled(bc);
    }
    // A reply without lamp states leaves the lamps as they are instead of clearing them.
    if (!display.lamps)
        return;
    for (int bit = 0; bit < kLampCount; ++bit) {
        for (const bool trip : {false, true}) {
            const bool lit = (trip ? display.lamps->trip : display.lamps->timing)[std::size_t(bit)];
            const QColor& wanted = lit ? kLampLit : kLampCleared;
            StatusLamp* l = lamp(trip, bit);
            if (l->colour() != wanted)
                l->setColour(wanted);
        }
    }
}

// Moves the existing frames and builds nothing, so it can be called at each metering start.
void MeterPanel::setStatusFrameShown(bool shown) {
    place(m_frmSystem, shown ? kSystemShort : kSystemTall);
    place(m_frmFrequency, shown ? kFrequencyShort : kFrequencyTall);
    m_frmStatus->setVisible(shown);
}

} // namespace kx7
