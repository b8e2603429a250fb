#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/help.h"

namespace bbsrank {
namespace {

constexpr BulletinDefinition Bulletin(std::string_view program, int fixed_places = 0) {
  BulletinDefinition bulletin;
  bulletin.program = program;
  bulletin.fixed_places = fixed_places;
  return bulletin;
}

constexpr BulletinDefinition kAlpha = Bulletin("alpha");
constexpr BulletinDefinition kBeta = Bulletin("beta");
constexpr BulletinDefinition kGamma = Bulletin("gamma", 10);
constexpr const BulletinDefinition* kSuite[] = {&kAlpha, &kBeta, &kGamma};
constexpr const BulletinDefinition* kAlphaOnly[] = {&kAlpha};

constexpr Command CommandOf(std::span<const BulletinDefinition* const> bulletins,
                            bool names_bulletins) {
  Command command;
  command.name = "all";
  command.usage = "Usage: ALL";
  command.bulletins = bulletins;
  command.names_bulletins = names_bulletins;
  return command;
}

constexpr Command kNaming = CommandOf(kSuite, true);
constexpr Command kProgram = CommandOf(kAlphaOnly, false);

// The request as one line: "alpha beta | count 10 | since s | into - | leave-out - | html -".
std::string Shown(const Request& request) {
  std::string shown;
  for (const BulletinDefinition* bulletin : request.bulletins) {
    shown += std::string(bulletin->program) + " ";
  }
  const auto value = [](const std::optional<std::string_view>& text) {
    return text ? "\"" + std::string(*text) + "\"" : std::string("-");
  };
  return shown + "| count " + value(request.count) + " | since " + value(request.since) +
         " | into " + value(request.into) + " | leave-out " + value(request.leave_out) +
         " | html " + value(request.html);
}

TEST(ReadArguments, ArgumentsGiveARequestOrTheProblemShownUnderTheUsage) {
  const struct {
    const Command* command;
    std::vector<std::string_view> arguments;
    std::string request;       // when taken
    std::string problem = "";  // when refused
  } cases[] = {
      {&kNaming, {}, "alpha beta gamma | count \"10\" | since - | into - | leave-out - | html -"},
      {&kNaming, {"5"}, "alpha beta gamma | count \"5\" | since - | into - | leave-out - | html -"},
      {&kNaming, {"5", "gamma"}, "gamma | count \"5\" | since - | into - | leave-out - | html -"},
      // A first argument that names a program is no count; the order of the names is kept.
      {&kNaming,
       {"beta", "alpha", "beta"},
       "beta alpha beta | count \"10\" | since - | into - | leave-out - | html -"},
      // A first argument that names no program is the count, whatever it holds.
      {&kNaming,
       {"--bogus", "beta"},
       "beta | count \"--bogus\" | since - | into - | leave-out - | html -"},
      {&kNaming,
       {"--html", "web", "--since", "snap", "3", "gamma"},
       "gamma | count \"3\" | since \"snap\" | into - | leave-out - | html \"web\""},
      {&kNaming,
       {"--leave-out", "names.txt", "--into", "display"},
       "alpha beta gamma | count \"10\" | since - | into \"display\" | leave-out \"names.txt\" | "
       "html -"},
      // A value may be any text but an option's name or nothing.
      {&kNaming,
       {"--into", "5", "alpha"},
       "alpha | count \"10\" | since - | into \"5\" | leave-out - | html -"},
      {&kNaming, {"--since"}, "", "--since needs a directory"},
      {&kNaming, {"--leave-out"}, "", "--leave-out needs a file"},
      {&kNaming, {"--html", ""}, "", "--html needs a directory"},
      {&kNaming, {"--since", "--into", "display"}, "", "--since needs a directory"},
      {&kNaming, {"--into", "a", "--since", "s", "--into", "b"}, "", "--into given twice"},
      {&kNaming,
       {"5", "--html", "web"},
       "",
       "--html goes before the count of places and the programs"},
      {&kNaming,
       {"alpha", "--into", "d"},
       "",
       "--into goes before the count of places and the programs"},
      {&kNaming, {"5", "delta"}, "", "no program named delta"},
      {&kNaming, {"alpha", "5"}, "", "no program named 5"},
      {&kNaming, {"5", "alpha", "Beta"}, "", "no program named Beta"},
      // A program takes its first argument as its count and no options.
      {&kProgram, {}, "alpha | count - | since - | into - | leave-out - | html -"},
      {&kProgram,
       {"--since", "snap"},
       "alpha | count \"--since\" | since - | into - | leave-out - | html -"},
      {&kProgram, {"7", "more"}, "alpha | count \"7\" | since - | into - | leave-out - | html -"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (std::string_view argument : c.arguments) what += " \"" + std::string(argument) + "\"";
    Request request;
    const Refusal refused = ReadArguments(*c.command, c.arguments, request);
    EXPECT_EQ(refused.reason, c.problem) << what;
    if (!refused) {
      EXPECT_EQ(Shown(request), c.request) << what;
    }
  }
}

// The pages' words and the plain copies, as the request keeps them: "html web | name \"B\" |
// period - | index - | plain".
std::string PageWords(const Request& request) {
  const auto value = [](const std::optional<std::string_view>& text) {
    return text ? "\"" + std::string(*text) + "\"" : std::string("-");
  };
  return "html " + value(request.html) + " | name " + value(request.board_name) + " | period " +
         value(request.period_title) + " | index " + value(request.board_index) +
         (request.plain ? " | plain" : "");
}

TEST(ReadArguments, PageWordsGoWithPagesAndThePlainSwitchTakesNoValue) {
  const std::string long_name(101, 'x');
  const struct {
    std::vector<std::string_view> arguments;
    std::string request;       // when taken
    std::string problem = "";  // when refused
  } cases[] = {
      {{"--plain"}, "html - | name - | period - | index - | plain"},
      {{"--plain", "5", "alpha"}, "html - | name - | period - | index - | plain"},
      {{"--into", "d", "--plain", "--since", "s"}, "html - | name - | period - | index - | plain"},
      {{"--plain", "--plain"}, "", "--plain given twice"},
      {{"5", "--plain"}, "", "--plain goes before the count of places and the programs"},
      {{"--html", "web", "--board-name", "Halvorine BBS"},
       "html \"web\" | name \"Halvorine BBS\" | period - | index -"},
      {{"--board-name", "<b>&", "--html", "web", "--period-title", "this week", "--board-index",
        "../index.html", "--plain"},
       "html \"web\" | name \"<b>&\" | period \"this week\" | index \"../index.html\" | plain"},
      // An option's name is no value, a switch's neither.
      {{"--html", "web", "--board-name", "--plain"}, "", "--board-name needs a name"},
      {{"--html", "web", "--board-name"}, "", "--board-name needs a name"},
      {{"--html", "web", "--period-title", ""}, "", "--period-title needs a text"},
      {{"--html", "web", "--board-index"}, "", "--board-index needs an address"},
      {{"--board-name", "B", "--html", "web", "--board-name", "C"}, "", "--board-name given twice"},
      {{"--board-name", "B"}, "", "--board-name names nothing without --html"},
      {{"--plain", "--period-title", "this week"},
       "",
       "--period-title names nothing without --html"},
      {{"--board-index", "../index.html", "5"}, "", "--board-index names nothing without --html"},
      {{"--html", "web", "--board-name", "Caf\xE9"}, "", "--board-name is not UTF-8 text"},
      {{"--html", "web", "--board-name", "A\x1B[2J"},
       "",
       "--board-name holds the control character U+001B"},
      {{"--html", "web", "--board-name", long_name},
       "",
       "--board-name is 101 characters long; at most 100"},
      {{"--html", "web", "--period-title", "week\r\n"},
       "",
       "--period-title holds the control character U+000D"},
      {{"--html", "web", "--board-index", "https://bbs.example/"},
       "",
       "--board-index https://bbs.example/: an address from the web directory, such as "
       "../index.html, has no : or \\"},
      {{"--html", "web", "--board-index", "..\\index.html"},
       "",
       "--board-index ..\\index.html: an address from the web directory, such as "
       "../index.html, has no : or \\"},
      {{"--html", "web", "--board-index", "/bbs/index.html"},
       "html \"web\" | name - | period - | index \"/bbs/index.html\""},
      // Another server's, from the page's own scheme.
      {{"--html", "web", "--board-index", "//bbs.example/index.html"},
       "",
       "--board-index //bbs.example/index.html: an address from the web directory, such as "
       "../index.html, starts with no //"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (std::string_view argument : c.arguments) what += " \"" + std::string(argument) + "\"";
    Request request;
    const Refusal refused = ReadArguments(kNaming, c.arguments, request);
    EXPECT_EQ(refused.reason, c.problem) << what;
    if (!refused) {
      EXPECT_EQ(PageWords(request), c.request) << what;
    }
  }
}

TEST(ReadPlaceCount, TheCountReadOrWhatIsWrongWithIt) {
  const struct {
    std::vector<const BulletinDefinition*> bulletins;
    std::optional<std::string_view> count;
    int places;
    std::vector<const BulletinDefinition*> left;
    std::string problem;
  } cases[] = {
      {{&kAlpha, &kGamma}, "5", 5, {&kAlpha, &kGamma}, ""},
      {{&kAlpha}, "$1A", 26, {&kAlpha}, ""},
      {{&kAlpha}, "250", 100, {&kAlpha}, ""},
      // 0 leaves out the bulletins that take a count, and only those.
      {{&kAlpha, &kGamma, &kBeta}, "0", 0, {&kGamma}, ""},
      {{&kAlpha, &kBeta}, "-0", 0, {}, ""},
      // Fixed lists need no count, so no count is wrong.
      {{&kGamma}, "nonsense", 0, {&kGamma}, ""},
      {{&kGamma}, std::nullopt, 0, {&kGamma}, ""},
      {{&kAlpha}, std::nullopt, 0, {&kAlpha}, "no count of places given"},
      {{&kGamma, &kAlpha}, "ten", 0, {&kGamma, &kAlpha}, "count of places \"ten\" is not a number"},
      {{&kAlpha}, "", 0, {&kAlpha}, "count of places \"\" is not a number"},
      {{&kAlpha}, "-5", 0, {&kAlpha}, "count of places \"-5\" is negative"},
      {{&kAlpha}, "  -$5", 0, {&kAlpha}, "count of places \"  -$5\" is negative"},
      {{&kAlpha}, "--5", 0, {&kAlpha}, "count of places \"--5\" is not a number"},
      {{&kAlpha}, "-+5", 0, {&kAlpha}, "count of places \"-+5\" is not a number"},
      {{&kAlpha}, "- 5", 0, {&kAlpha}, "count of places \"- 5\" is not a number"},
      {{&kAlpha}, "-x", 0, {&kAlpha}, "count of places \"-x\" is not a number"},
  };
  for (const auto& c : cases) {
    const std::string what = c.count ? "\"" + std::string(*c.count) + "\"" : "no count";
    Request request;
    request.bulletins = c.bulletins;
    request.count = c.count;
    const Refusal refused = ReadPlaceCount(request);
    EXPECT_EQ(refused.reason, c.problem) << what;
    EXPECT_EQ(request.places, c.places) << what;
    EXPECT_EQ(request.bulletins, c.left) << what;
  }
}

// The option lines of the help and the usage line come from the options themselves: each
// option once, in the table's order, its value as the usage and the help show it.
TEST(BbsrankHelp, EachOptionOnceWithItsValueInTheUsageAndTheHelp) {
  const std::string usage = BbsrankUsage();
  const std::string help = BbsrankHelp(kSuite);
  std::size_t in_usage = 0;
  std::size_t in_help = 0;
  for (const Option& option : kOptions) {
    // A switch takes no value.
    const std::string value = option.usage.empty() ? "" : " " + std::string(option.usage);
    EXPECT_EQ(option.usage.empty(), option.on != nullptr) << option.name;
    const std::string used = "[" + std::string(option.name) + value + "]";
    const std::size_t at_usage = usage.find(used);
    ASSERT_NE(at_usage, std::string::npos) << used;
    EXPECT_GT(at_usage, in_usage) << used;
    in_usage = at_usage;
    const std::string line = "\n  " + std::string(option.name) +
                             (option.shown.empty() ? "" : " " + std::string(option.shown)) + " ";
    const std::size_t at_help = help.find(line);
    ASSERT_NE(at_help, std::string::npos) << line;
    EXPECT_GT(at_help, in_help) << line;
    EXPECT_EQ(help.find(line, at_help + 1), std::string::npos) << line;
    in_help = at_help;
  }
  EXPECT_TRUE(usage.ends_with(" [<#places>] [<program> ...]")) << usage;
  // The programs from the list given, those with a count apart from those with fixed lists.
  EXPECT_NE(help.find("(all three when none is named)"), std::string::npos) << help;
  EXPECT_NE(help.find("N places (default 10) for alpha and beta; gamma keeps its fixed lists."),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("\nPrograms: alpha beta gamma\n"), std::string::npos) << help;
  for (std::size_t start = 0; start < help.size();) {
    const std::size_t end = std::min(help.find('\n', start), help.size());
    EXPECT_LE(end - start, 82u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace bbsrank
