#include "manager/conflicts/conflicts_report.h"

#include <exception>
#include <optional>
#include <utility>

#include "manager/mods/settings.h"
#include "platform/path.h"
#include "redirector/conflicts/mod_conflicts.h"
#include "redirector/conflicts/mod_sources.h"
#include "redirector/mods/config.h"

namespace kestrune {
namespace {

constexpr const char* kGameArchive = "the game's archive";
// The summary names at most this many of the sources the mod loses to.
constexpr size_t kNamedWinners = 3;

// Thrown from the build's progress once the player has left the dialog.
struct Stopped {};

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// A line of its own: capitalised, ending with one full stop (the system's reasons bring theirs).
std::string Sentence(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '.' || text[end - 1] == ' ')) --end;
  std::string sentence = Capitalised(text.substr(0, end));
  sentence += '.';
  return sentence;
}

std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

// What the mod's rows add up to, for the summary.
struct Tally {
  int Wins = 0;
  std::vector<std::pair<std::string, int>> LossesTo;  // by winner, in the order met
  int TakenAway = 0;
  void Lose(const std::string& winner) {
    for (auto& [to, count] : LossesTo) {
      if (to == winner) {
        ++count;
        return;
      }
    }
    LossesTo.emplace_back(winner, 1);
  }
};

class RowMaker {
 public:
  explicit RowMaker(const ConflictsJob& job) : Job(job) {}

  std::string TitleOf(const varnlode::TSourceRow& source) const {
    if (source.Mod.empty()) return kGameArchive;
    const auto title = Job.Titles.find(source.Mod);
    return title == Job.Titles.end() ? source.Mod : title->second;
  }

  // The rows of one file the mod takes part in: the sources' one, and one for each command of
  // the mod.
  void AddFile(const std::string& archive, const varnlode::TFileRows& file,
               std::vector<ConflictRow>& rows, Tally& tally) const {
    const varnlode::TSourceRow* winner = nullptr;
    bool supplies = false;
    std::string others;
    for (const varnlode::TSourceRow& source : file.Rows) {
      if (source.Role == "wins") winner = &source;
      if (source.Role != "wins" && source.Role != "loses") continue;
      supplies = supplies || source.Mod == Job.Mod;
      if (source.Role == "loses") others += (others.empty() ? "" : ", ") + TitleOf(source);
    }
    if (supplies) {
      // A mod's title stands as its author wrote it; the archive starts the cell in capitals.
      const std::string wins = !winner               ? "None (taken away)"
                               : winner->Mod.empty() ? Capitalised(kGameArchive)
                                                     : TitleOf(*winner);
      rows.push_back({archive, file.File, wins, others});
      if (winner && winner->Mod == Job.Mod)
        ++tally.Wins;
      else
        tally.Lose(winner ? TitleOf(*winner) : "a command");
    }
    for (const varnlode::TSourceRow& source : file.Rows) {
      if (source.Mod != Job.Mod || source.Role == "wins" || source.Role == "loses") continue;
      const std::string done = source.Role == "delete" ? "Deleted by "
                               : source.Role == "move" ? "Moved away by "
                                                       : "Swapped by ";
      rows.push_back({archive, file.File, done + TitleOf(source), source.Source});
      ++tally.TakenAway;
    }
  }

 private:
  const ConflictsJob& Job;
};

std::string SummaryOf(const std::string& title, const Tally& tally) {
  if (tally.Wins == 0 && tally.LossesTo.empty() && tally.TakenAway == 0)
    return title + " shares no file with another mod or the game's archives";
  std::string summary = title + " wins " + Files(tally.Wins);
  int lost = 0;
  for (const auto& [to, count] : tally.LossesTo) lost += count;
  if (tally.LossesTo.size() == 1) {
    summary += " and loses " + std::to_string(lost) + " to " + tally.LossesTo[0].first;
  } else if (!tally.LossesTo.empty()) {
    // The first winners by name; the rest in one sum, so that the line stays readable.
    summary += " and loses " + std::to_string(lost) + ":";
    const size_t named =
        tally.LossesTo.size() <= kNamedWinners + 1 ? tally.LossesTo.size() : kNamedWinners;
    int rest = lost;
    for (size_t i = 0; i < named; ++i) {
      summary += std::string(i ? "," : "") + " " + std::to_string(tally.LossesTo[i].second) +
                 " to " + tally.LossesTo[i].first;
      rest -= tally.LossesTo[i].second;
    }
    if (named < tally.LossesTo.size())
      summary += " and " + std::to_string(rest) + " to " +
                 std::to_string(tally.LossesTo.size() - named) + " others";
  }
  if (tally.TakenAway > 0) summary += "; its commands take away " + Files(tally.TakenAway);
  return summary;
}

}  // namespace

ConflictsReport FindModConflicts(const ConflictsJob& job,
                                 const std::function<void(const ConflictsProgress&)>& progress,
                                 const std::atomic<bool>* stop) {
  ConflictsReport report;
  varnlode::TVarnlodeConfig config =
      varnlode::ReadVarnlodeConfig(platform::FullPathName(kSettingsFile));
  config.ModsDbIni = platform::FullPathName(job.DatabasePath);
  const RowMaker maker(job);
  const std::string title = maker.TitleOf({"", job.Mod, ""});
  // With one description missing the loader leaves every mod out: that alone is said.
  if (const std::optional<varnlode::TActiveMod> missing =
          varnlode::MissingDescription(config, &job.DatabaseBytes)) {
    report.Summary = title + ": no conflicts can be shown";
    report.Problems.push_back(Sentence(varnlode::MissingDescriptionText(*missing)));
    return report;
  }
  const std::vector<std::string> archives = varnlode::GameArchives(config.ModsDbIni);
  Tally tally;
  for (size_t i = 0; i < archives.size(); ++i) {
    varnlode::TArchiveRows found;
    std::string error;
    ConflictsProgress now{archives[i], static_cast<int>(i + 1), static_cast<int>(archives.size())};
    const auto atMod = [&](int done, int mods) {
      if (stop && *stop) throw Stopped{};
      now.ModsDone = done;
      now.Mods = mods;
      if (progress) progress(now);
    };
    if (stop && *stop) return {};
    if (progress) progress(now);
    try {
      if (!varnlode::FindConflicts(config, archives[i], found, error, &job.DatabaseBytes, atMod))
        report.Problems.push_back(Sentence(error));
    } catch (const std::exception& failure) {
      report.Problems.push_back(Sentence("Couldn't read " + archives[i] + ": " + failure.what()));
    } catch (const Stopped&) {
      return {};
    }
    for (const varnlode::TFileRows& file : found.Files)
      if (varnlode::Mentions(file, job.Mod)) maker.AddFile(archives[i], file, report.Rows, tally);
  }
  report.Summary = SummaryOf(title, tally);
  return report;
}

}  // namespace kestrune
