#pragma once

// The KX7-TLN relay as the settings utility meets it: one command line in, one reply out.
// Wire shapes (CR = \r, LF = \n; every reply ends in CR, so the utility sees it complete):
//   GETOPTIONS            -> CR "OPTIONS = <n>" CR   (LF framing: CR LF "OPTIONS=<n>" CR)
//   <programming code>    -> CR "KX7TLN PROGRAMMING UTILITY ENTERED" CR   (enters programming mode)
//   RMTDMPEN=<d>          -> CR "REMOTE DATA DUMP ENABLE = <d>" CR
//   S                     -> the settings lines, CR LF between them, then the version line, CR
//   <settings line>       -> its echo up to its CR (CR LF with echoCrLf), or for a bad trip/reset
//                            pair
//                            CR "BAD TRIP-RESET COMBINATION" CR <the line the relay keeps> CR
//                            (LF framing: an LF after the CR that ends the error text)
//   CFG                   -> the configuration line, CR
//   SNAPSHOT              -> "SNAPSHOT = " 15 metering fields, CR (13 without status words)
//   CFG and SNAPSHOT replies lead with CR LF when MeterConfig::leadingCrLf is set.
//   BYE                   -> CR "KX7TLN PROGRAMMING UTILITY TERMINATED" CR, in any mode
//                            (leaves programming mode)
//   anything else, a line for an element this relay lacks, or settings commands outside
//   programming mode      -> CR "unrecognized keyword" CR
// Commands and keys are taken as they come: upper case, no blanks around them. A lenient relay
// upper-cases and trims them first, and answers BYE only in programming mode. Fields are kept
// rounded to whole numbers, or as sent (150.5) by a relay that keeps fractions.

#include <string>
#include <vector>

namespace relaysim {

enum class Build { Toc, Ngf };

struct Manner {
    bool lenient = false;   // case-blind, trimmed commands; BYE answered in programming mode
    bool lineFeeds = false; // LF framing of the options and trip/reset replies
    bool fractions = false; // keeps a field's decimal places instead of rounding to whole units
    bool echoCrLf = false;  // a settings line's echo ends in CR LF
};

// How the relay meters: moving values by default, or fixed fields; the shorter reply without
// status words; the blanking flag; the status words; a silence after some metering replies.
struct MeterConfig {
    std::string fields;         // fixed "f0, f1, ..." after "SNAPSHOT = "; empty: moving values
    bool noStatusWords = false; // 13 fields instead of 15
    bool blanking = false;
    long timingWord = -1; // -1: the moving default
    long tripWord = 0;
    long silentAfter = -1; // metering replies before the silence; -1: never silent
    long silentFor = -1;   // SNAPSHOTs left unanswered then; -1: for good
    bool leadingCrLf = false;
    std::vector<std::string> ignored; // commands never answered (upper case)
};

class Relay {
public:
    Relay(Build build, int options, Manner manner = {});

    void setMeter(const MeterConfig& meter) { m_meter = meter; }

    // Applies a settings line as if it had been sent in programming mode; false when refused.
    bool preset(const std::string& line);

    // The reply to one received line (CR and LF already removed); empty for no reply.
    std::string reply(const std::string& line);

    // Enters programming mode by itself (as from its front panel); returns the banner.
    std::string enterProgramming();

    // Whether the remote data dump runs (RMTDMPEN=1, or from the start when streaming); it
    // stops at RMTDMPEN=0.
    [[nodiscard]] bool dumping() const { return m_dumping; }
    void setDumping(bool on) { m_dumping = on; }
    // One line of the data dump: values, no keyword, no "=".
    [[nodiscard]] std::string dumpLine();

private:
    struct Element {
        std::string keyword;
        std::vector<double> values;
        int optionBit = -1; // -1: always fitted
        int trip = -1;      // field indexes of the trip/reset pair, -1 when none
        int reset = -1;
        bool tripAbove = true; // true: trip must not be below reset
    };

    [[nodiscard]] std::string settingsReply() const;
    [[nodiscard]] std::string snapshotReply();
    [[nodiscard]] std::string lineOf(const Element& element) const;
    [[nodiscard]] bool fitted(const Element& element) const;
    std::string settingsLine(const std::string& line);
    Element* find(const std::string& keyword);
    [[nodiscard]] std::string key(const std::string& text) const;

    std::vector<Element> m_elements;
    int m_options;
    Manner m_manner;
    bool m_programming = false;
    bool m_dumping = false;
    long m_dumped = 0;
    long m_snapshots = 0;
    long m_unanswered = 0;
    MeterConfig m_meter;
};

} // namespace relaysim
