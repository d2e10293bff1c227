/*
 * Reads the simulator's server file into SimServer records and builds generated ones. ParseSimFile
 * walks the text a line at a time: "[server]" starts a new record, and each "FIELD = VALUE" line
 * goes to Parser::Field, which checks the value's range or escapes and writes it into the newest
 * record. The parsed servers are appended to the caller's vector only when the whole file parses.
 * ApplyDialect overwrites protocol, app and game fields; both the file's dialect field and
 * GenerateServers use it, so in a file a field set after the dialect line wins over it.
 */
#include "tools/tarnwick-sim/sim_config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

// Any byte other than 'T', 'U' or 'V' is never answered, whatever the flags say.
bool SimServer::Answers(unsigned char request) const {
  switch (request) {
    case 'T':
      return answers[0];
    case 'U':
      return answers[1];
    case 'V':
      return answers[2];
    default:
      return false;
  }
}

// A server that answers nothing gives "-" so the listing column is never empty; answers {true,
// false, true} gives "TV".
std::string SimServer::AnswersText() const {
  std::string text;
  if (answers[0]) text += 'T';
  if (answers[1]) text += 'U';
  if (answers[2]) text += 'V';
  return text.empty() ? "-" : text;
}

// On unknown text, dialect is left as it was.
bool ParseSimDialect(const std::string& text, SimDialect& dialect) {
  if (text == "2004") dialect = SimDialect::k2004;
  else if (text == "today") dialect = SimDialect::kToday;
  else if (text == "goldsrc") dialect = SimDialect::kGoldSrc;
  else return false;
  return true;
}

// Only today's and GoldSrc dialects touch the description; for 2004 just the dialect changes and
// every field keeps its value.
void ApplyDialect(SimDialect dialect, SimServer& server) {
  server.dialect = dialect;
  ServerDescription& d = server.description;
  if (dialect == SimDialect::kToday) {
    d.protocol = 17;
    d.appId = 320;
    d.gameDir = "hl2mp";
    d.game = "Half-Life 2 Deathmatch";
    d.extraFields = true;
    d.version = "9171584";
    d.steamId = 90071992547409920ull;
    d.keywords = "alltalk,tarnwick";
    d.gameId = 320;
  } else if (dialect == SimDialect::kGoldSrc) {
    d.protocol = 48;
    d.appId = 70;
    d.gameDir = "valve";
    d.game = "Half-Life";
  }
}

namespace {

// Carriage returns are stripped too, so a file with CRLF line ends parses like one with LF; an
// all-blank string gives "".
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "\\" and "\xHH" stand for a backslash and any byte.
bool Unescape(const std::string& in, std::string& out, std::string& error) {
  // out is cleared first, so it never keeps text from an earlier call. For example "a\x41" gives
  // "aA", while a backslash at the end or before any other character fails.
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    if (i + 1 < in.size() && in[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // i + 3 < size makes sure both hex digits exist, so "\x4" at the end fails and "\x4g" fails
    // too.
    if (i + 3 < in.size() && in[i + 1] == 'x' && hex(in[i + 2]) >= 0 && hex(in[i + 3]) >= 0) {
      out += static_cast<char>(hex(in[i + 2]) * 16 + hex(in[i + 3]));
      i += 3;
      continue;
    }
    error = "bad escape (use \\\\ or \\xHH)";
    return false;
  }
  return true;
}

// Whole decimal numbers in low..high only; strtoll sets errno on overflow, and trailing text such
// as "12 ms" leaves end short of the terminator, so both fail.
bool ParseInteger(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) return false;
  value = v;
  return true;
}

// Rejects text that strtod cannot fully take, overflows such as "1e400" (errno set), and "inf" or
// "nan", which are not finite.
bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Splits text at its first n separators; the last part keeps the rest.
std::vector<std::string> SplitFirst(const std::string& text, char separator, std::size_t parts) {
  // SplitFirst("3, -2, 61.5, Alyx, B", ',', 4) gives {"3", "-2", "61.5", "Alyx, B"}: the last part
  // may hold the separator. With too few separators fewer parts come back, and callers check the
  // count.
  std::vector<std::string> out;
  std::size_t from = 0;
  while (out.size() + 1 < parts) {
    const auto at = text.find(separator, from);
    if (at == std::string::npos) break;
    out.push_back(Trim(text.substr(from, at - from)));
    from = at + 1;
  }
  out.push_back(Trim(text.substr(from)));
  return out;
}

// Field always writes into servers_.back(), so a [server] record must exist first; ParseSimFile
// makes sure of that before calling it.
class Parser {
 public:
  explicit Parser(std::vector<SimServer>& servers) : servers_(servers) {}

  // Every failure sets error, and ParseSimFile goes by error being non-empty rather than by the
  // return value.
  bool Field(const std::string& key, const std::string& value, std::string& error) {
    SimServer& s = servers_.back();
    ServerDescription& d = s.description;
    long long n = 0;
    std::string text;
    // The value is unescaped into a temporary first, so a bad escape leaves the field unchanged.
    auto string = [&](std::string& field) {
      if (!Unescape(value, text, error)) return false;
      field = text;
      return true;
    };
    auto byte = [&](std::uint8_t& field) {
      if (!ParseInteger(value, 0, 255, n)) return Fail(error, key + " must be 0 to 255");
      field = static_cast<std::uint8_t>(n);
      return true;
    };
    // Letters of TUV, or none: a flag per request type.
    auto requestLetters = [&](bool (&field)[3]) {
      // The letters replace all three flags rather than add to them; "none" clears them all,
      // repeats such as "TT" are allowed, and an empty value fails.
      bool set[3] = {false, false, false};
      const std::string wrong = key + " must be letters of TUV, or none";
      if (value.empty()) return Fail(error, wrong);
      if (value != "none") {
        for (char c : value) {
          const auto at = std::string("TUV").find(c);
          if (at == std::string::npos) return Fail(error, wrong);
          set[at] = true;
        }
      }
      std::copy(set, set + 3, field);
      return true;
    };
    auto character = [&](std::uint8_t& field) {
      if (!Unescape(value, text, error)) return false;
      // Exactly one byte after unescaping, so "d" and "\x64" give the same byte.
      if (text.size() != 1) return Fail(error, key + " must be one character");
      field = static_cast<std::uint8_t>(text[0]);
      return true;
    };

    if (key == "name") return string(d.name);
    if (key == "map") return string(d.map);
    if (key == "game_dir") return string(d.gameDir);
    if (key == "game") return string(d.game);
    if (key == "protocol") return byte(d.protocol);
    if (key == "max_players") return byte(d.maxPlayers);
    if (key == "bots") return byte(d.bots);
    if (key == "password") return byte(d.password);
    if (key == "secure") return byte(d.secure);
    if (key == "type") return character(d.typeByte);
    if (key == "os") return character(d.osByte);
    if (key == "app_id") {
      if (!ParseInteger(value, 0, 65535, n)) return Fail(error, "app_id must be 0 to 65535");
      d.appId = static_cast<std::uint16_t>(n);
      return true;
    }
    if (key == "players") {
      if (!ParseInteger(value, 0, 255, n)) return Fail(error, "players must be 0 to 255");
      // This count is stored apart from the player lines, which add records to d.players; nothing
      // ties the two together.
      d.playerCount = static_cast<int>(n);
      return true;
    }
    if (key == "rule_count") {
      if (!ParseInteger(value, 0, 65535, n)) return Fail(error, "rule_count must be 0 to 65535");
      d.ruleCount = static_cast<int>(n);
      return true;
    }
    if (key == "player") {
      // "3, -2, 61.5, Alyx, the second" gives index 3, score -2, 61.5 seconds (kept as a float)
      // and the name "Alyx, the second". Each line appends one player, and a repeated index is not
      // checked.
      const auto parts = SplitFirst(value, ',', 4);
      PlayerRecord p;
      long long index = 0;
      long long score = 0;
      double seconds = 0;
      if (parts.size() != 4 || !ParseInteger(parts[0], 0, 255, index) ||
          !ParseInteger(parts[1], INT32_MIN, INT32_MAX, score) || !ParseReal(parts[2], seconds)) {
        return Fail(error, "player must be INDEX, SCORE, SECONDS, NAME");
      }
      if (!Unescape(parts[3], p.name, error)) return false;
      p.index = static_cast<std::uint8_t>(index);
      p.score = static_cast<std::int32_t>(score);
      p.seconds = static_cast<float>(seconds);
      d.players.push_back(p);
      return true;
    }
    if (key == "rule") {
      // The file line "rule = sv_tags = a=b" reaches here as the value "sv_tags = a=b" and splits
      // at its first '=' into key "sv_tags" and value "a=b". A repeated key is appended again.
      const auto parts = SplitFirst(value, '=', 2);
      if (parts.size() != 2) return Fail(error, "rule must be KEY = VALUE");
      RuleRecord r;
      if (!Unescape(parts[0], r.key, error) || !Unescape(parts[1], r.value, error)) return false;
      d.rules.push_back(r);
      return true;
    }
    if (key == "port") {
      if (!ParseInteger(value, 0, 65535, n)) return Fail(error, "port must be 0 to 65535");
      s.port = static_cast<int>(n);
      return true;
    }
    if (key == "delay_ms") {
      if (!ParseInteger(value, 0, 600000, n)) return Fail(error, "delay_ms must be 0 to 600000");
      s.delayMs = static_cast<int>(n);
      return true;
    }
    if (key == "loss_percent") {
      if (!ParseInteger(value, 0, 100, n)) return Fail(error, "loss_percent must be 0 to 100");
      s.lossPercent = static_cast<int>(n);
      return true;
    }
    if (key == "stop_after") {
      double seconds = 0;
      // Fractions are allowed but negatives are not, so a file cannot write the default "never"
      // (-1); it is had by leaving the field out.
      if (!ParseReal(value, seconds) || seconds < 0) return Fail(error, "stop_after must be seconds, 0 or more");
      s.stopAfterSeconds = seconds;
      return true;
    }
    if (key == "dialect") {
      SimDialect dialect = SimDialect::k2004;
      if (!ParseSimDialect(value, dialect)) return Fail(error, "dialect must be 2004, today or goldsrc");
      // This overwrites protocol, app id, game folder and game name set by earlier lines of the
      // section; lines after it override it.
      ApplyDialect(dialect, s);
      return true;
    }
    if (key == "challenges") return requestLetters(s.challenges);
    if (key == "challenge_rounds") {
      if (!ParseInteger(value, 1, 100, n)) return Fail(error, "challenge_rounds must be 1 to 100");
      s.challengeRounds = static_cast<int>(n);
      return true;
    }
    if (key == "challenge_ms") {
      if (!ParseInteger(value, 1, 86400000, n)) return Fail(error, "challenge_ms must be 1 to 86400000");
      s.challengeMs = static_cast<int>(n);
      return true;
    }
    if (key == "split_size") {
      if (!ParseInteger(value, 64, 1400, n)) return Fail(error, "split_size must be 64 to 1400");
      s.splitSize = static_cast<int>(n);
      return true;
    }
    if (key == "compress") {
      if (value != "bzip2" && value != "none") return Fail(error, "compress must be bzip2 or none");
      s.compress = value == "bzip2";
      return true;
    }
    if (key == "goldsrc_info") {
      if (value != "m" && value != "I") return Fail(error, "goldsrc_info must be m or I");
      s.goldSrcInfoM = value == "m";
      return true;
    }
    if (key == "game_port") {
      if (!ParseInteger(value, 0, 65535, n)) return Fail(error, "game_port must be 0 to 65535");
      d.gamePort = static_cast<std::uint16_t>(n);
      return true;
    }
    if (key == "keywords") return string(d.keywords);
    if (key == "answers") return requestLetters(s.answers);
    // An unknown field fails the whole file with its line number.
    return Fail(error, "unknown field '" + key + "'");
  }

 private:
  // Returns false so that each branch of Field can end with return Fail(...).
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  std::vector<SimServer>& servers_;
};

}  // namespace

// The servers are parsed into a local vector, so on failure the caller's servers are untouched.
// Blank and comment lines still count, so error line numbers match the file.
bool ParseSimFile(const std::string& text, std::vector<SimServer>& servers, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::vector<SimServer> parsed;
  Parser parser(parsed);
  while (std::getline(in, line)) {
    ++number;
    const std::string trimmed = Trim(line);
    // Only a '#' as the first non-blank character makes a comment; a '#' after a value is part of
    // that value.
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::string problem;
    // The header must be exactly "[server]" after trimming; "[ server ]" has no '=' and so fails
    // as an unknown line.
    if (trimmed == "[server]") {
      parsed.emplace_back();
      continue;
    }
    // The split is at the first '=', so values may hold '=' themselves.
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos) {
      problem = "expected [server] or FIELD = VALUE";
    } else if (parsed.empty()) {
      problem = "a field before the first [server]";
    } else {
      parser.Field(Trim(trimmed.substr(0, eq)), Trim(trimmed.substr(eq + 1)), problem);
    }
    if (!problem.empty()) {
      error = "line " + std::to_string(number) + ": " + problem;
      return false;
    }
  }
  servers.insert(servers.end(), parsed.begin(), parsed.end());
  return true;
}

void GenerateServers(const GeneratedServers& wanted, std::vector<SimServer>& servers) {
  static const char* const kMaps[] = {"dm_lockdown", "dm_overwatch", "dm_resistance", "dm_steamlab",
                                      "dm_underpass", "dm_runoff", "dm_powerhouse"};
  static const char* const kNames[] = {"Gordon", "Alyx", "Barney", "Eli", "Kleiner",
                                       "Mossman", "Grigori", "Breen", "Vortigaunt"};
  for (int i = 0; i < wanted.count; ++i) {
    SimServer s;
    // With base port 0 every server gets port 0, that is, any free port; otherwise the ports run
    // up from the base.
    s.port = wanted.basePort == 0 ? 0 : wanted.basePort + i;
    s.delayMs = wanted.delayMs;
    s.stopAfterSeconds = wanted.stopAfterSeconds;
    // Dead servers spread evenly: server i is dead when the running share
    // of dead ones steps up at i.
    const long long deadBefore = static_cast<long long>(i) * wanted.dead / wanted.count;
    // With count 10 and dead 3, deadBefore runs 0,0,0,0,1,1,1,2,2,2 and deadThrough runs
    // 0,0,0,1,1,1,2,2,2,3, so servers 3, 6 and 9 (from 0) are dead, and exactly dead of them in
    // all. The loop only runs when count > 0, so there is no division by zero. The long long keeps
    // i times dead, up to 60000 squared, from overflowing int.
    const long long deadThrough = static_cast<long long>(i + 1) * wanted.dead / wanted.count;
    // A dead server is still bound and listed, with "-" for its answers.
    if (deadThrough > deadBefore) std::fill(s.answers, s.answers + 3, false);

    ServerDescription& d = s.description;
    d.name = "Tarnwick Sim " + std::to_string(i + 1);
    // Maps repeat every 7 servers, and player names go round the 9 names, shifted by the server's
    // index.
    d.map = kMaps[i % 7];
    // max_players cycles 8, 16, 24, 32.
    d.maxPlayers = static_cast<std::uint8_t>(8 + (i % 4) * 8);
    // (i * 7) % 10 runs 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, so every ten servers hold each count from 0
    // to 9 once.
    const int playerCount = (i * 7) % 10;
    for (int k = 0; k < playerCount; ++k) {
      PlayerRecord p;
      p.index = static_cast<std::uint8_t>(k + 1);
      p.name = std::string(kNames[(i + k) % 9]) + " " + std::to_string(k + 1);
      // Scores fall in -5..34.
      p.score = (i + k * 13) % 40 - 5;
      p.seconds = 30.5f + static_cast<float>(k * 397 + i % 100);
      d.players.push_back(p);
    }
    // The frag limit is 20 plus (i % 5) * 10: 20 to 60 in steps of 10; server index 3 gets 50.
    d.rules = {{"mp_fraglimit", std::to_string(20 + i % 5 * 10)},
               {"mp_friendlyfire", i % 2 == 0 ? "0" : "1"},
               {"mp_timelimit", "20"},
               {"sv_gravity", "600"},
               {"tarnwick_sim_index", std::to_string(i + 1)}};
    // The dialect is applied last; the fields it sets are ones the generator leaves at their
    // defaults.
    ApplyDialect(wanted.dialect, s);
    servers.push_back(std::move(s));
  }
}
