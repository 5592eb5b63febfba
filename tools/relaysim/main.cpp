// kx7-relay-sim: plays a KX7-TLN relay on a pseudo-terminal (or on a given serial device) so
// the settings utility can be tried and tested without a relay. The first line on stdout is
// the device path to open.

#include "wire.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Printed to stderr when parseArguments refuses the command line. The options are matched by hand
// there, so a new one needs an entry in both places.
const char kUsage[] =
    "usage: kx7-relay-sim [--build TOC|NGF] [--options N] [--pace] [--paced-input]\n"
    "                     [--device PATH | --tcp PORT]\n"
    "                     [--fault silent|garbage|stop-after=N|vanish-after=N|vanish-at=N]\n"
    "                     [--set \"UV = 1, 95, 105, 2\"]... [--log FILE]\n"
    "                     [--line-gap MS] [--stream] [--banner-after MS]\n"
    "                     [--banner-repeat MS] [--pieces MIN,MAX]\n"
    "                     [--framing cr|lf] [--echo-crlf] [--lenient] [--fractions]\n"
    "                     [--snapshot FIELDS] [--no-status-words] [--blanking]\n"
    "                     [--status TIMING,TRIP] [--meter-silent-after N[,M]] [--crlf]\n"
    "                     [--ignore COMMAND]...\n"
    "                     [--settings-fault no-version|nul|repeat=N|flood=BYTES]\n"
    "       kx7-relay-sim --version\n"
    "  --build    which relay: time over current (TOC, default) or ground fault (NGF)\n"
    "  --options  the options value it reports (default 1984: all optional elements)\n"
    "  --pace     send at 2400 baud, one character every 4.2 ms; a reply's first one a\n"
    "             character time after the line that asks for it\n"
    "  --paced-input  take what it receives at 2400 baud too, one character every 4.2 ms\n"
    "  --device   serve on this serial device instead of a new pseudo-terminal\n"
    "  --tcp      listen on 127.0.0.1 at TCP port PORT (0: any free port) instead, as a\n"
    "             relay behind a serial device server; prints tcp://127.0.0.1:PORT.\n"
    "             One client at a time; a second one is closed at once\n"
    "  --fault    silent: never answer; garbage: answer junk; stop-after=N: answer N\n"
    "             replies, then nothing; vanish-after=N: disappear after N replies;\n"
    "             vanish-at=N: disappear when the Nth line arrives, unanswered\n"
    "  --set      a settings line the relay holds from the start\n"
    "  --log      write every line received, with its time in ms, to FILE\n"
    "  --line-gap pause MS ms after each line of a reply but its last\n"
    "  --stream   run the remote data dump from the start, back to back with the\n"
    "             replies, until RMTDMPEN=0 (RMTDMPEN=1 starts it again)\n"
    "  --banner-after  send the programming banner unasked, MS ms after the first command\n"
    "  --banner-repeat from the first command on, send the banner again and again, back\n"
    "             to back with the replies, for MS ms (a relay that repeats its banner)\n"
    "  --framing  cr (default): CR \"OPTIONS = n\" CR, no LF in the trip-reset error;\n"
    "             lf: CR LF \"OPTIONS=n\" CR, and an LF after the error text's CR\n"
    "  --pieces   send every reply in pieces of 1 to 6 characters, MIN to MAX ms apart\n"
    "  --echo-crlf  echo a settings line with CR LF instead of CR\n"
    "  --lenient  upper-case and trim commands, drop every LF, answer BYE only in\n"
    "             programming mode\n"
    "  --fractions  keep the decimal places of a settings field as sent (150.5), instead\n"
    "             of rounding it to a whole number\n"
    "  --snapshot fixed metering fields after \"SNAPSHOT = \" instead of moving ones\n"
    "  --no-status-words  metering replies of 13 fields, without the status words\n"
    "  --blanking the blanking flag of the metering replies is 1\n"
    "  --status   the timing and trip status words, e.g. 257,0\n"
    "  --meter-silent-after  N metering replies, then M SNAPSHOTs unanswered (for good\n"
    "             without M)\n"
    "  --crlf     CFG and SNAPSHOT replies begin with CR LF\n"
    "  --ignore   a command never answered, e.g. CFG\n"
    "  --settings-fault  the reply to S without its version line, with NUL bytes for\n"
    "             its digits, sent N times back to back, or after BYTES of junk without\n"
    "             a line end sent as fast as the line takes them\n";

// Accepts text that is a decimal count from its start to its end. The value is written even when
// the answer is false, so callers must look at the result before they use it.
bool parseCount(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // strtol leaves end at text when it finds no digits, which refuses an empty string; "12x"
    // stops at the x, and "-1" is read in full but fails the range.
    return end != text && *end == '\0' && value >= 0;
}

// Settles the kind of fault by its name first and reads the number after it last. A false result
// can leave config.fault already changed, which does not matter because main then quits.
bool parseFault(const std::string& text, relaysim::Config& config) {
    using relaysim::Fault;
    if (text == "silent")
        config.fault = Fault::Silent;
    else if (text == "garbage")
        config.fault = Fault::Garbage;
    else if (text.rfind("stop-after=", 0) == 0)
        config.fault = Fault::StopAfter;
    else if (text.rfind("vanish-after=", 0) == 0)
        config.fault = Fault::VanishAfter;
    else if (text.rfind("vanish-at=", 0) == 0)
        config.fault = Fault::VanishAt;
    else
        return false;
    // "silent" and "garbage" are matched as whole words and so carry no '=', while the other three
    // are matched with theirs. A missing '=' therefore means a fault without a count, and
    // faultCount keeps its value; "stop-after=3" stores 3, and "stop-after=" is refused for its
    // empty count.
    const auto eq = text.find('=');
    return eq == std::string::npos || parseCount(text.c_str() + eq + 1, config.faultCount);
}

bool parseSettingsFault(const std::string& text, relaysim::Config& config) {
    using relaysim::SettingsFault;
    const auto eq = text.find('=');
    // Without an '=' eq is npos, and substr then takes the whole text as the name.
    const std::string name = text.substr(0, eq);
    if (name == "no-version" || name == "nul") {
        config.settingsFault = name == "nul" ? SettingsFault::Nul : SettingsFault::NoVersion;
        // These two take no number, so "nul=2" is refused rather than having its number dropped.
        return eq == std::string::npos;
    }
    if (name == "repeat")
        config.settingsFault = SettingsFault::Repeat;
    else if (name == "flood")
        config.settingsFault = SettingsFault::Flood;
    else
        return false;
    // Here the number is required: "repeat=3" stores 3, while a bare "repeat" is refused.
    return eq != std::string::npos && parseCount(text.c_str() + eq + 1, config.settingsFaultCount);
}

// "A" or "A,B": two counts, the second optional.
bool parsePair(const std::string& text, long& first, long& second) {
    // "5" has no comma, so the first part is the whole text and second keeps the value it had;
    // "5,8" sets both. "5," fails on its empty second part, and "1,2,3" fails because "2,3" is not
    // one count.
    const auto comma = text.find(',');
    if (!parseCount(text.substr(0, comma).c_str(), first))
        return false;
    return comma == std::string::npos || parseCount(text.c_str() + comma + 1, second);
}

// Works through the arguments from left to right and gives up at the first one it can't use. A
// repeated option overrides the earlier one, except --set and --ignore, which add to their lists.
// Flags come first in the loop because they take no value; what is left needs one.
bool parseArguments(int argc, char** argv, relaysim::Config& config) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only looked at here, not yet consumed; it is null for the last argument.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        if (arg == "--paced-input") {
            config.pacedInput = true;
            continue;
        }
        if (arg == "--echo-crlf") {
            config.manner.echoCrLf = true;
            continue;
        }
        if (arg == "--pace" || arg == "--stream" || arg == "--lenient" || arg == "--fractions" ||
            arg == "--no-status-words" || arg == "--blanking" || arg == "--crlf") {
            // Each flag is or-ed with what it was, since this block runs once for each of the
            // flags it handles. With "--pace --stream" the second pass compares arg with "--pace"
            // and finds no match, and a plain assignment would switch pace off again.
            config.pace = config.pace || arg == "--pace";
            config.stream = config.stream || arg == "--stream";
            config.manner.lenient = config.manner.lenient || arg == "--lenient";
            config.manner.fractions = config.manner.fractions || arg == "--fractions";
            config.meter.noStatusWords = config.meter.noStatusWords || arg == "--no-status-words";
            config.meter.blanking = config.meter.blanking || arg == "--blanking";
            config.meter.leadingCrLf = config.meter.leadingCrLf || arg == "--crlf";
            continue;
        }
        // An option that needs a value but stands last ends here, and so does an unknown word in
        // that place.
        if (!value)
            return false;
        // The value is consumed before the name is known; an unknown name ends in the last else
        // anyway. The value is not checked for dashes, so "--log --pace" logs to a file named
        // "--pace" and sets no pace.
        ++i;
        // Each condition tests the name and the value together, so a known option with a bad value
        // matches no later branch either and falls to the last else. Branches that only continue
        // have had their values stored by the parser in the condition.
        if (arg == "--build" && (std::strcmp(value, "TOC") == 0 || std::strcmp(value, "NGF") == 0))
            config.build = value[0] == 'T' ? relaysim::Build::Toc : relaysim::Build::Ngf;
        else if (arg == "--options" && parseCount(value, number) && number <= 65535)
            config.options = int(number);
        else if (arg == "--fault" && parseFault(value, config))
            continue;
        else if (arg == "--settings-fault" && parseSettingsFault(value, config))
            continue;
        else if (arg == "--device")
            config.device = value;
        else if (arg == "--tcp" && parseCount(value, number) && number <= 65535)
            config.tcpPort = number;
        else if (arg == "--log")
            config.logPath = value;
        else if (arg == "--set")
            config.presets.emplace_back(value);
        else if (arg == "--line-gap" && parseCount(value, number))
            config.lineGapMs = number;
        else if (arg == "--banner-after" && parseCount(value, number))
            config.bannerAfterMs = number;
        else if (arg == "--pieces" &&
                 parsePair(value, config.pieceGapMinMs, config.pieceGapMaxMs) &&
                 config.pieceGapMaxMs >= config.pieceGapMinMs)
            continue;
        else if (arg == "--banner-repeat" && parseCount(value, number))
            config.bannerRepeatMs = number;
        else if (arg == "--framing" &&
                 (std::strcmp(value, "cr") == 0 || std::strcmp(value, "lf") == 0))
            config.manner.lineFeeds = value[0] == 'l';
        else if (arg == "--snapshot")
            config.meter.fields = value;
        else if (arg == "--status" &&
                 parsePair(value, config.meter.timingWord, config.meter.tripWord))
            continue;
        else if (arg == "--meter-silent-after" &&
                 parsePair(value, config.meter.silentAfter, config.meter.silentFor))
            continue;
        else if (arg == "--ignore") {
            // The relay compares the ignored names with the command by exact text, and its
            // commands are in capitals, so "--ignore cfg" has to become "CFG" to match.
            std::string command = value;
            for (char& c : command)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            config.meter.ignored.push_back(command);
        } else
            return false;
    }
    return true;
}

} // namespace

// Prepares the wire from the arguments, announces its path and then serves. The exit status is 2
// for bad arguments, 1 when nothing could be opened, and otherwise what serve returns.
int main(int argc, char** argv) {
    // Recognised only as the sole argument; next to others, parseArguments refuses it as an
    // unknown option.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kx7-relay-sim (%s) %s\n", KX7_PACKAGE_NAME, KX7_PACKAGE_VERSION);
        return 0;
    }
    relaysim::Config config;
    if (!parseArguments(argc, argv, config)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Writing to a pipe or socket whose other end has closed would otherwise kill the process with
    // this signal; ignored, the write fails with an error instead. It is set before anything is
    // opened or written.
    std::signal(SIGPIPE, SIG_IGN);
    relaysim::Wire wire(config);
    const std::string path = wire.open();
    // Nothing has gone to stdout at this point, so a program that starts the simulator reads no
    // device name.
    if (path.empty())
        return 1;
    std::printf("%s\n", path.c_str());
    // Stdout is fully buffered when it is a pipe, so without the flush the line would stay in the
    // buffer while serve runs, and startSimulator would wait its 5 s and return an empty device.
    std::fflush(stdout);
    return wire.serve();
}
