/*
 * Holds the command-line side and the printing side of tarnwick-query: the usage and version
 * texts, the parsers for the arguments of the info, players, rules, scan and lan queries, and the
 * formatters that turn ServerInfo, player lists and rule lists into JSON objects or aligned
 * terminal text. Every string that comes from a server passes through JsonString or TerminalText
 * before it is printed, and both are built on one UTF-8 decoder. InfoFields gives the single
 * ordered list of info fields, and InfoJson and InfoText both walk it, so the two forms hold the
 * same fields in the same order.
 */
#include "tools/tarnwick-query/query_output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "query/player_time.h"

// Printed after every usage error, by ParseQueryCommand's caller and by RunMasterCommand alike,
// and by --help.
const char kQueryUsage[] =
    "usage: tarnwick-query info|players|rules HOST[:PORT] [--json] [--verbose]\n"
    "       tarnwick-query scan [FILE|-] [--rate N] [--retries N] [--verbose]\n"
    "       tarnwick-query master HOST[:PORT] [--filter F] [--region R] [--json]\n"
    "       tarnwick-query lan [--ports A-B] [--json] [--verbose]\n"
    "       tarnwick-query --help|--version\n"
    "\n"
    "Asks one game server over UDP for its information, its players or its\n"
    "rules. HOST is a dotted IPv4 address or a host name; PORT defaults to\n"
    "27015. --json prints one JSON object holding the query's result code.\n"
    "Both dialects are spoken: the 2004 request and today's, with its challenge;\n"
    "--verbose writes each request sent and each reply taken on standard error,\n"
    "one line each.\n"
    "Exit status: 0 when the result is 0, 1 when it is not, 2 for a usage error.\n"
    "\n"
    "scan asks many servers for their information at once: one HOST[:PORT] per\n"
    "line of FILE or, without FILE or with -, of standard input (blank lines and\n"
    "lines beginning with # are skipped). It prints one JSON object per server\n"
    "as it answers or fails, the fields of info --json after \"sequence\", the\n"
    "server's line number; a line that is not a server, or a host that does not\n"
    "resolve, is reported on standard error and fails with result -2. A summary\n"
    "goes to standard error.\n"
    "--rate N sends at most N requests per second (default 1000; 0: no limit;\n"
    "otherwise at least 1). --retries N sends the request again N times (0 to 5,\n"
    "default 2) to a server that has not answered, spread over its wait.\n"
    "Exit status: 0 when every line was scanned, 1 for an input or output error,\n"
    "2 for a usage error.\n"
    "\n"
    "master asks a Steam master server (PORT defaults to 27011) for its list, page\n"
    "by page, and prints one address:port a line as each page comes; --filter F\n"
    "is its filter (e.g. \\gamedir\\hl2mp), --region R its region (0 to 255,\n"
    "default 255: all). --json prints one object, \"result\" and \"servers\".\n"
    "Exit status: 0 when the whole list came, 1 when it did not, 2 for a usage error.\n"
    "\n"
    "lan asks the local networks for their game servers: the information request\n"
    "goes to the broadcast address of every IPv4 interface that is up and has one,\n"
    "and to 127.0.0.1, on ports A to B (--ports, default 27015-27020), and the\n"
    "servers that answer within a second are printed once each, as they answer:\n"
    "as info prints them, a blank line between two, or with --json one object a\n"
    "line, the fields of info --json after \"sequence\", the order of the answer.\n"
    "The number found goes to standard error.\n"
    "Exit status: 0 when the networks were asked, 1 for an output error, 2 for a\n"
    "usage error.\n"
    "\n"
    "--help prints this text, --version the program's version; both exit 0.\n";

// TARNWICK_VERSION must expand to a string literal, since it is joined to the other parts by
// literal concatenation.
const char kQueryVersion[] = "tarnwick-query " TARNWICK_VERSION "\n";

bool ParseServerText(const std::string& text, std::string& host, int& port, std::string& error) {
  // The host is everything before the first colon; with no colon, find gives npos and the whole
  // text is the host. "a:1:2" gives host "a" and digits "1:2", which fail the digit test.
  const auto colon = text.find(':');
  host = text.substr(0, colon);
  // The default is set before any check, so text without a colon keeps it.
  port = kDefaultQueryPort;
  if (host.empty()) {
    error = "no host in '" + text + "'";
    return false;
  }
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    // At most five digits keeps std::stoi within int; anything that is not a number becomes 0, so
    // 0, 99999 and "x" all fail the one range test below.
    const bool number = !digits.empty() && digits.size() <= 5 &&
                        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int value = number ? std::stoi(digits) : 0;
    if (value < 1 || value > 65535) {
      error = "the port must be a number from 1 to 65535";
      return false;
    }
    port = value;
  }
  return true;
}

bool ParsePortRange(const std::string& text, int& first, int& last) {
  const auto number = [](const std::string& digits, int& value) {
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    value = std::stoi(digits);
    return value >= 1 && value <= 65535;
  };
  const auto dash = text.find('-');
  int a = 0;
  int b = 0;
  if (dash == std::string::npos) {
    if (!number(text, a)) return false;
    b = a;
  } else if (!number(text.substr(0, dash), a) || !number(text.substr(dash + 1), b) || a > b) {
    return false;
  }
  // The outputs are written only on success, so a failed range leaves the caller's defaults.
  first = a;
  last = b;
  return true;
}

namespace {

// A rate as --rate takes it: 0 (unpaced) or a finite number of sends per
// second the engine can pace, kLeastQueriesPerSecond or more.
bool ParseRate(const std::string& text, double& rate) {
  if (text.empty()) return false;
  char* end = nullptr;
  // errno is cleared so that a range error from strtod is seen; end must reach the terminator, so
  // "5x" fails; isfinite refuses the infinities and NaN that strtod can return.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
  // Negatives and values between 0 and kLeastQueriesPerSecond are refused; 0 itself stays, meaning
  // unpaced.
  if (value != 0 && !(value >= kLeastQueriesPerSecond)) return false;
  rate = value;
  return true;
}

// Retries as --retries takes them: a whole number from 0 to kMaxQueryRetries.
static_assert(kMaxQueryRetries < 10, "one digit");
bool ParseRetries(const std::string& text, int& retries) {
  // Exactly one character is allowed. text[0] < '0' refuses the characters below the digits, and
  // any character above '9' fails the limit test, because its value minus '0' is more than any
  // one-digit limit.
  if (text.size() != 1 || text[0] < '0' || text[0] - '0' > kMaxQueryRetries) return false;
  retries = text[0] - '0';
  return true;
}

}  // namespace

bool ParseQueryCommand(const std::vector<std::string>& args, QueryCommand& command,
                       std::string& error) {
  std::vector<std::string> positional;
  bool rateGiven = false;
  bool retriesGiven = false;
  bool portsGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The option's value, the next argument, read by parse into `into`.
    const auto takeValue = [&](auto parse, auto& into, const char* needs) {
      if (i + 1 >= args.size() || !parse(args[i + 1], into)) {
        error = needs;
        return false;
      }
      ++i;
      return true;
    };
    if (a == "--ports") {
      // ParsePortRange fills firstPort and lastPort directly, and leaves them as they were when it
      // fails.
      if (i + 1 >= args.size() || !ParsePortRange(args[i + 1], command.firstPort, command.lastPort)) {
        error = "--ports needs A-B, two ports from 1 to 65535 with A not above B";
        return false;
      }
      portsGiven = true;
      ++i;
    } else if (a == "--json") {
      command.json = true;
    } else if (a == "--verbose") {
      command.verbose = true;
    } else if (a == "--rate") {
      if (!takeValue(ParseRate, command.rate, "--rate needs 0 (no limit) or a number of sends per second from 1 up")) {
        return false;
      }
      rateGiven = true;
    } else if (a == "--retries") {
      if (!takeValue(ParseRetries, command.retries, "--retries needs a whole number from 0 to 5")) return false;
      retriesGiven = true;
    } else if (a == "-h" || a == "--help") {
      command.help = true;
      // Returns at once, so later arguments are not checked: "--help --rate x" returns true before
      // --rate is read.
      return true;
    } else if (a == "--version") {
      command.version = true;
      return true;
    } else if (a.size() > 1 && a[0] == '-') {  // "-" alone names standard input
      error = "unknown option " + a;
      return false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) {
    error = "a query and a server are needed";
    return false;
  }
  command.command = positional[0];
  // --ports is refused for every query but lan, before that query's own checks.
  if (portsGiven && command.command != "lan") {
    error = "--ports is for lan";
    return false;
  }
  // The options of scan alone, named when another query is given them.
  const char* scanOnly = rateGiven ? "--rate is for scan" : retriesGiven ? "--retries is for scan" : nullptr;
  if (command.command == "lan") {
    if (scanOnly) {
      error = scanOnly;
      return false;
    }
    if (positional.size() > 1) {
      error = "too many arguments";
      return false;
    }
    return true;
  }
  if (command.command == "scan") {
    if (positional.size() > 2) {
      error = "too many arguments";
      return false;
    }
    // "-" leaves file empty, which main reads as standard input.
    if (positional.size() == 2 && positional[1] != "-") command.file = positional[1];
    return true;
  }
  // This comes before the scan-only check, so "bogus --rate 5 x" reports the unknown query first.
  if (command.command != "info" && command.command != "players" && command.command != "rules") {
    error = "unknown query '" + command.command + "'";
    return false;
  }
  if (scanOnly) {
    error = scanOnly;
    return false;
  }
  // info, players and rules take exactly two positionals: the query and one server.
  if (positional.size() != 2) {
    error = positional.size() < 2 ? "a query and a server are needed" : "too many arguments";
    return false;
  }
  return ParseServerText(positional[1], command.host, command.port, error);
}

namespace {

// Length of the valid UTF-8 sequence at the start of s, or 0 when there is
// none (overlong forms, surrogates and values past U+10FFFF are invalid).
std::size_t Utf8Length(std::string_view s, std::uint32_t& codePoint) {
  // Each byte is read as unsigned, so the comparisons with 0x80 and up hold where char is signed.
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t length = 0;
  std::uint32_t min = 0;
  // The lead byte's high bits give the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three,
  // 11110xxx four. A continuation byte 10xxxxxx, or 0xF8 and up, as a lead is invalid.
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s is invalid.
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    codePoint = codePoint << 6 | (b(i) & 0x3F);
  }
  // min refuses overlong forms: C0 80 decodes to 0, below 0x80. F4 90 80 80 decodes to 0x110000,
  // past the top.
  if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

std::string JsonEscape(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04x", value);
  return text;
}

std::string HexByte(unsigned char value) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", value);
  return text;
}

std::string Number(long long value) { return std::to_string(value); }

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = Utf8Length(bytes.substr(i), cp);
    // An invalid byte is escaped alone and decoding starts again at the next byte, so one bad byte
    // does not swallow the valid text after it.
    if (n == 0) {
      out += JsonEscape(static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += JsonEscape(cp);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out + "\"";
}

std::string TerminalText(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t cp = 0;
    const std::size_t n = Utf8Length(bytes.substr(i), cp);
    // C0 controls, DEL and the C1 controls 0x80 to 0x9F are shown as hex. A C1 control is valid
    // UTF-8, so U+009B prints both of its bytes as \xc2\x9b.
    if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      const std::size_t bad = n == 0 ? 1 : n;
      // An invalid start shows one byte and moves on by one; a decoded control shows all n of its
      // bytes.
      for (std::size_t k = 0; k < bad; ++k) out += HexByte(static_cast<unsigned char>(bytes[i + k]));
      i += bad;
      continue;
    }
    out.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

namespace {

// One field of the information record, as JSON and as terminal text.
struct InfoField {
  const char* label;
  std::string json;
  std::string text;
};

InfoField TextField(const char* label, const std::string& value) {
  return {label, JsonString(value), TerminalText(value)};
}

InfoField NumberField(const char* label, long long value) { return {label, Number(value), Number(value)}; }

InfoField BoolField(const char* label, bool value) {
  const char* word = value ? "true" : "false";
  return {label, word, word};
}

// 64-bit ids go as JSON strings: readers that hold numbers as doubles would round them.
InfoField IdField(const char* label, std::uint64_t value) {
  // Both forms hold the decimal number; only the JSON one is quoted.
  return {label, "\"" + std::to_string(value) + "\"", std::to_string(value)};
}

// Every field info prints, in order, the same for --json and the readable form.
std::vector<InfoField> InfoFields(const ServerInfo& info) {
  char ping[64];
  // The ping is formatted once, to three decimals, and the same text goes into both forms.
  std::snprintf(ping, sizeof ping, "%.3f", info.pingMs);
  std::vector<InfoField> fields = {
      TextField("address", info.address),
      TextField("name", info.name),
      TextField("map", info.map),
      TextField("game", info.game),
      TextField("gameDir", info.gameDir),
      TextField("serverType", info.serverType),
      TextField("system", info.system),
      NumberField("port", info.port),
      NumberField("protocol", info.protocol),
      NumberField("players", info.players),
      NumberField("maxPlayers", info.maxPlayers),
      NumberField("tailByte5", info.tailByte5),
      NumberField("tailByte8", info.tailByte8),
      NumberField("tailByte9", info.tailByte9),
      NumberField("bots", info.bots),
      BoolField("password", info.password),
      BoolField("vac", info.vac),
  };
  // Only today's replies carry these, so the 2004 servers' records stay as they were.
  if (info.goldSrc || !info.version.empty()) {
    const InfoField today[] = {
        BoolField("goldSrc", info.goldSrc),
        NumberField("appId", info.appId),
        TextField("version", info.version),
        NumberField("gamePort", info.gamePort),
        IdField("steamId", info.steamId),
        NumberField("sourceTvPort", info.sourceTvPort),
        TextField("sourceTvName", info.sourceTvName),
        TextField("keywords", info.keywords),
        IdField("gameId", info.gameId),
    };
    fields.insert(fields.end(), std::begin(today), std::end(today));
  }
  // pingMs comes last whether or not the block above was added.
  fields.push_back({"pingMs", ping, ping});
  return fields;
}

}  // namespace

std::string InfoJson(int result, const ServerInfo& info) {
  // A failed query gives only its result code, none of the fields.
  if (result != 0) return "{\"result\":" + Number(result) + "}";
  std::string out = "{\"result\":0";
  for (const InfoField& field : InfoFields(info)) out += ",\"" + std::string(field.label) + "\":" + field.json;
  return out + "}";
}

std::string ScanJson(std::uint64_t sequence, int result, const ServerInfo& info) {
  // substr(1) drops InfoJson's opening brace so the two parts join: sequence 3 with result -2
  // gives {"sequence":3,"result":-2}.
  return "{\"sequence\":" + std::to_string(sequence) + "," + InfoJson(result, info).substr(1);
}

std::string PlayersJson(int result, const std::vector<PlayerInfo>& players) {
  std::string out = "{\"result\":" + Number(result) + ",\"players\":[";
  for (std::size_t i = 0; i < players.size(); ++i) {
    const PlayerInfo& p = players[i];
    if (i > 0) out += ",";
    out += "{\"index\":" + Number(p.index) + ",\"name\":" + JsonString(p.name) +
           ",\"score\":" + Number(p.score) + ",\"seconds\":" + Number(p.seconds) + "}";
  }
  return out + "]}";
}

std::string RulesJson(int result, const RuleList& rules) {
  // "entries" keeps the "(key)(value)" texts of earlier versions; "rules"
  // holds the pairs, which no parenthesis in a key or value can mangle.
  std::string entries;
  std::string pairs;
  // With a nonzero result both arrays stay empty, the same shape main prints when a host does not
  // resolve.
  if (result == 0) {
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const Rule& rule = rules[i];
      if (i > 0) {
        entries += ",";
        pairs += ",";
      }
      // Here the key "a)(b" with value "c" and the key "a" with value "b)(c" both give
      // "(a)(b)(c)".
      entries += JsonString("(" + rule.key + ")(" + rule.value + ")");
      pairs += "{\"key\":" + JsonString(rule.key) + ",\"value\":" + JsonString(rule.value) + "}";
    }
  }
  return "{\"result\":" + Number(result) + ",\"entries\":[" + entries + "],\"rules\":[" + pairs + "]}";
}

std::string InfoText(const ServerInfo& info) {
  std::string out;
  for (const InfoField& field : InfoFields(info)) {
    std::string line = field.label;
    // Labels are padded to 14 columns; the longest, sourceTvPort and sourceTvName at 12
    // characters, still leave two spaces before the value.
    line.resize(14, ' ');
    out += line + field.text + "\n";
  }
  return out;
}

namespace {

std::string Pad(std::string text, std::size_t width, bool right = false) {
  // Text at or past the width comes back unchanged, so it pushes the later columns right rather
  // than being cut.
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

}  // namespace

std::string PlayersText(const std::vector<PlayerInfo>& players) {
  std::vector<std::string> names;
  // The name column is at least 4 wide, for "Name", and widens to the longest name up to 32;
  // longer names overflow it.
  std::size_t nameWidth = 4;
  for (const PlayerInfo& p : players) {
    names.push_back(TerminalText(p.name));
    // Width counts the bytes of the escaped text, so a multibyte character or a \xHH escape counts
    // as more than one column.
    nameWidth = std::max(nameWidth, std::min<std::size_t>(names.back().size(), 32));
  }
  // Index left-aligned in 4 columns, score right-aligned in 7, time last and unpadded.
  std::string out = Pad("#", 4) + "  " + Pad("Name", nameWidth) + "  " + Pad("Score", 7, true) + "  Time\n";
  for (std::size_t i = 0; i < players.size(); ++i) {
    const PlayerInfo& p = players[i];
    out += Pad(Number(p.index), 4) + "  " + Pad(names[i], nameWidth) + "  " +
           Pad(Number(p.score), 7, true) + "  " + FormatPlayerTime(p.seconds) + "\n";
  }
  // An empty list still prints the header, then this line.
  if (players.empty()) out += "(no players)\n";
  return out;
}

std::string RulesText(const RuleList& rules) {
  std::vector<std::pair<std::string, std::string>> rows;
  // 3 fits the "Key" header; keys are measured the same way as player names.
  std::size_t keyWidth = 3;
  for (const Rule& rule : rules) {
    rows.emplace_back(TerminalText(rule.key), TerminalText(rule.value));
    keyWidth = std::max(keyWidth, std::min<std::size_t>(rows.back().first.size(), 32));
  }
  std::string out = Pad("Key", keyWidth) + "  Value\n";
  // The value is the last column and is neither padded nor cut.
  for (const auto& [key, value] : rows) out += Pad(key, keyWidth) + "  " + value + "\n";
  if (rows.empty()) out += "(no rules)\n";
  return out;
}
