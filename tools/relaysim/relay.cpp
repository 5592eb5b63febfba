/*
 * Turns each command line into the text the relay sends back, with an empty string standing for no
 * answer. reply picks the command; the settings table, the programming mode and the metering
 * counters carry over from one call to the next. Settings change through settingsLine alone, which
 * works only in programming mode: the programming code turns that on, BYE turns it off, and preset
 * borrows it for one line. lineOf writes a table entry for the CFG and S replies and for the
 * trip-reset error.
 */
#include "relay.h"

#include "link/linkdefaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace relaysim {
namespace {

const std::string kCR = "\r";
const std::string kUnrecognized = "\runrecognized keyword\r";

std::string upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A field of a settings line as the relay stores it: a whole number, rounded, unless it keeps
// fractions.
bool parseValue(const std::string& field, double& value, bool fractions) {
    const std::string text = trimmed(field);
    double number = 0;
    // from_chars ignores the locale, so the decimal sign is a point everywhere; it takes no
    // leading blanks, hence the trimming. "150.5" is stored as 151, or as 150.5 with fractions,
    // and "12x" is refused because end stops short.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return false;
    value = fractions ? number : double(std::lround(number));
    return true;
}

// The shortest text that reads back as the value: "140", "150.5".
std::string valueText(double value) {
    char text[32];
    // to_chars writes no terminating zero, so the string is built from the range up to end.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// Keeps empty parts, so n separators give n + 1 parts: "1,,2" gives three. settingsLine relies on
// this to count the fields, and parseValue then refuses the empty one.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

// The order of the table matters: the S reply lists the elements in it, and the CFG command takes
// the last entry, so CFG must stay at the end. The two numbers before the final flag are the
// positions of the trip and reset values within the list.
Relay::Relay(Build build, int options, Manner manner) : m_options(options), m_manner(manner) {
    // Shipped settings: the same as the utility's own defaults for the build.
    m_elements = {
        {"OV", {1, 140, 130, 0}, -1, 1, 2, true},
        {"UV", {1, 100, 110, 0}, -1, 1, 2, false},
        {"OF", {1, 610, 605, 0}, -1, 1, 2, true},
        {"UF1", {1, 590, 595, 0}, -1, 1, 2, false},
        {"UF2", {1, 580, 585, 0}, -1, 1, 2, false},
        build == Build::Toc ? Element{"OC", {1, 100, 90, 10, 17, 0}, -1, 1, 2, true}
                            : Element{"NGF", {1, 25, 20, 0}, -1, 1, 2, true},
        {"PHBAL", {0, 10, 5, 1}, 6, 1, 2, true},
        {"REVPWR", {0, 100, 50, 0}, 7, 1, 2, true},
        {"REACTI", {0, 20, 15, 0}, 8, 1, 2, true},
        {"SYNC", {0, 1, 1, 2, 1, 1, 2}, 9},
        {"DBUS", {0, 10}, 10},
        {"CFG", {1, 5, 1}},
    };
}

bool Relay::fitted(const Element& element) const {
    // A negative bit means always fitted. The default 1984 is 64 + 128 + 256 + 512 + 1024, which
    // sets bits 6 to 10 and so fits everything from PHBAL to DBUS.
    return element.optionBit < 0 || ((m_options >> element.optionBit) & 1) != 0;
}

Relay::Element* Relay::find(const std::string& keyword) {
    const auto it = std::find_if(m_elements.begin(), m_elements.end(),
                                 [&](const Element& e) { return e.keyword == keyword; });
    // An element that is not fitted looks the same to the caller as a keyword that does not exist.
    return it == m_elements.end() || !fitted(*it) ? nullptr : &*it;
}

std::string Relay::lineOf(const Element& element) const {
    std::string line = element.keyword + " =";
    for (std::size_t i = 0; i < element.values.size(); ++i)
        line += (i == 0 ? " " : ", ") + valueText(element.values[i]);
    return line;
}

bool Relay::preset(const std::string& line) {
    const bool programming = m_programming;
    // settingsLine refuses everything outside programming mode, so the mode is switched on for
    // this one call and then put back as it was.
    m_programming = true;
    const std::string answer = settingsLine(line);
    m_programming = programming;
    return answer == line + kCR;
}

std::string Relay::key(const std::string& text) const {
    if (m_manner.lenient)
        return upper(trimmed(text));
    // As sent: the key, then the one blank of " = ".
    return !text.empty() && text.back() == ' ' ? text.substr(0, text.size() - 1) : text;
}

std::string Relay::enterProgramming() {
    m_programming = true;
    return "\rKX7TLN PROGRAMMING UTILITY ENTERED\r";
}

std::string Relay::dumpLine() {
    const long n = m_dumped++;
    return "DUMP " + std::to_string(n % 1000) + " 263 262 263 " + std::to_string(500 + n % 7) +
           " 6000\r\n";
}

std::string Relay::reply(const std::string& line) {
    const std::string command = m_manner.lenient ? upper(trimmed(line)) : line;
    if (command.empty())
        return {};
    // Compared with the line as received, not with command, so upper-casing in the lenient manner
    // can't alter the code.
    if (line == kx7::kDefaultProgrammingCode)
        return enterProgramming();
    if (command == "GETOPTIONS")
        return m_manner.lineFeeds ? "\r\nOPTIONS=" + std::to_string(m_options) + kCR
                                  : "\rOPTIONS = " + std::to_string(m_options) + kCR;
    // Must come before the general test for '=', which would take this for a settings line. The
    // answer repeats whatever follows the '=', but only "1" starts the dump; anything else stops
    // it.
    if (command.rfind("RMTDMPEN=", 0) == 0) {
        m_dumping = command.substr(9) == "1";
        return "\rREMOTE DATA DUMP ENABLE = " + command.substr(9) + kCR;
    }
    if (std::find(m_meter.ignored.begin(), m_meter.ignored.end(), command) != m_meter.ignored.end())
        return {};
    const std::string lead = m_meter.leadingCrLf ? "\r\n" : "";
    if (command == "CFG")
        return lead + lineOf(m_elements.back()) + kCR;
    if (command == "SNAPSHOT") {
        const std::string snapshot = snapshotReply();
        // A silent snapshot stays empty, so the leading CR LF is not sent on its own.
        return snapshot.empty() ? snapshot : lead + snapshot;
    }
    if (command == "BYE") {
        const bool was = m_programming;
        m_programming = false;
        return was || !m_manner.lenient ? "\rKX7TLN PROGRAMMING UTILITY TERMINATED\r"
                                        : std::string();
    }
    if (command == "S" && m_programming)
        return settingsReply();
    if (command.find('=') != std::string::npos)
        return settingsLine(line);
    return kUnrecognized;
}

std::string Relay::settingsLine(const std::string& line) {
    const auto eq = line.find('=');
    // A line without '=' can come from preset; key and fields are then both the whole line. It is
    // still refused, since that makes one field and each element has at least two.
    Element* element = m_programming ? find(key(line.substr(0, eq))) : nullptr;
    if (!element)
        return kUnrecognized;
    const auto fields = split(line.substr(eq + 1), ',');
    if (fields.size() != element->values.size())
        return kUnrecognized;
    // Parsed into a copy, so a bad field or a bad trip-reset pair leaves the stored settings
    // untouched.
    std::vector<double> values(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!parseValue(fields[i], values[i], m_manner.fractions))
            return kUnrecognized;
    }
    if (element->trip >= 0) {
        const double trip = values[std::size_t(element->trip)];
        const double reset = values[std::size_t(element->reset)];
        // Equal values pass. OV trips above, so trip 130 with reset 140 is refused; UV trips
        // below, so 95 with 105 is accepted. The error repeats the stored line, not the refused
        // one.
        if (element->tripAbove ? trip < reset : trip > reset)
            return "\rBAD TRIP-RESET COMBINATION\r" + std::string(m_manner.lineFeeds ? "\n" : "") +
                   lineOf(*element) + kCR;
    }
    element->values = values;
    return line + kCR + (m_manner.echoCrLf ? "\n" : ""); // the echo, up to the CR received
}

std::string Relay::settingsReply() const {
    std::string reply;
    for (const Element& element : m_elements) {
        if (fitted(element))
            reply += lineOf(element) + "\r\n";
    }
    return reply + "V = KX7TLN 4.10" + kCR;
}

std::string Relay::snapshotReply() {
    // With silentAfter 3 and silentFor 2, replies 1 to 3 are sent, requests 4 and 5 get nothing,
    // and from the sixth on all are answered, because m_unanswered stays at 2. A negative
    // silentFor keeps it silent for good.
    if (m_meter.silentAfter >= 0 && m_snapshots >= m_meter.silentAfter &&
        (m_meter.silentFor < 0 || m_unanswered < m_meter.silentFor)) {
        ++m_unanswered;
        return {};
    }
    if (!m_meter.fields.empty()) {
        // Fixed replies are counted too, or the silence above would not set in.
        ++m_snapshots;
        return "SNAPSHOT = " + m_meter.fields + kCR;
    }
    // The values depend only on the count, so runs repeat exactly: volts go from 261 to 265 and
    // amps from 495 to 505.
    const long n = m_snapshots++;
    const long volts = 263 + n % 5 - 2;
    const long amps = 500 + n % 11 - 5;
    const long hertz = 6000 + n % 7 - 3;
    const long angle = (n * 50) % 600 - 300; // -30 to +30 degrees in tenths
    // A given timing word wins, 0 included; otherwise every tenth reply (n = 9, 19) carries 256.
    const long timing = m_meter.timingWord >= 0 ? m_meter.timingWord : n % 10 == 9 ? 256 : 0;
    std::vector<long> fields = {
        volts, volts, volts,     volts + 1,        amps,   amps - 20,       hertz, hertz + 2, angle,
        0,     0,     amps + 10, m_meter.blanking, timing, m_meter.tripWord};
    if (m_meter.noStatusWords)
        fields.resize(13);
    std::string reply = "SNAPSHOT =";
    for (std::size_t i = 0; i < fields.size(); ++i)
        reply += (i == 0 ? " " : ", ") + std::to_string(fields[i]);
    return reply + kCR;
}

} // namespace relaysim
