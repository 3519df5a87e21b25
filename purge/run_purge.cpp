#include "purge/run_purge.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/dos_error.h"
#include "platform/base/fixed_text.h"
#include "platform/base/write_all.h"
#include "platform/files/dos_file.h"
#include "purge/access_date.h"
#include "purge/dialogue_console.h"
#include "purge/error_report.h"
#include "purge/job_file_name.h"
#include "purge/job_record.h"
#include "purge/line_reader.h"

namespace kv {

namespace {

constexpr std::string_view kListFile = "PURGE1.TMP";
constexpr std::string_view kConsoleFile = "CON";

// Statement numbers in error reports; they stay the same from release to release.
enum Statement : int {
  kOpenList = 10,     // opening or creating the list file
  kReadList = 30,     // reading a line of the list file
  kReadRecord3 = 60,  // reading record 3 of a job file
  kReadRecord6 = 80,  // reading record 6
  kReadAnswer = 100,  // reading the answer at the prompt
  kDeleteJob = 110,   // closing a confirmed job file with delete
  kCloseJob = 115,    // closing a job file that is kept
  kWriteCon = 200,    // writing the dialogue to the console
};

const std::string kRule(72, '=');
constexpr std::string_view kIntroduction[] = {
    "Your KELVORN files are listed and you may delete any one as appropriate.",
    " ",
    "Press [Enter] to keep a file.",
    " ",
    "To Quit at any time, press \"Q\" and [ENTER].",
};
constexpr std::string_view kPrompt = "Delete the file (Y/N or Q)?   N";
constexpr std::string_view kDeleted = "****** DELETED ******";
constexpr std::size_t kAnswerWidth = 4;

// A header line: the first label and field from column 1, the second label
// from `second_column`, blanks between.
std::string HeaderLine(std::string_view label1, std::string_view field1, std::size_t second_column,
                       std::string_view label2, std::string_view field2) {
  std::string line;
  line.reserve(80);
  line += label1;
  line += field1;
  line.resize(second_column - 1, ' ');
  line += label2;
  line += field2;
  return line;
}

class PurgeRun {
 public:
  PurgeRun(const std::filesystem::path& dir, const ConsoleFds& fds)
      : dir_(dir), fds_(fds), console_(fds.output), answers_(fds.input, 4096) {}

  int Run() {
    OpenedFile list = OpenOrCreateFile(dir_, kListFile);
    if (list.error != DosError::kNone) return Report({kOpenList, list.error, "OPEN", std::string(kListFile)});
    list_identity_ = list.identity;
    console_.WriteLine(kRule);
    for (std::string_view line : kIntroduction) console_.WriteLine(line);
    LineReader lines(list.handle.get());
    const DosDirectory folder(dir_);
    if (std::optional<PurgeFailure> failure = Walk(lines, folder)) return Report(*failure);
    if (!console_.Finish()) return Report(WriteFailure());
    return 0;
  }

 private:
  enum class Next { kListLine, kQuit };

  // Steps through the list until its end or a quit.
  std::optional<PurgeFailure> Walk(LineReader& lines, const DosDirectory& folder) {
    std::string entry;
    for (;;) {
      switch (lines.Next(kListEntryWidth, entry)) {
        case LineReader::Result::kEnd: return std::nullopt;
        case LineReader::Result::kError:
          return PurgeFailure{kReadList, DosErrorFromErrno(lines.error()), "READ", std::string(kListFile)};
        case LineReader::Result::kLine: break;
      }
      const std::optional<std::string> name = MakeJobFileName(entry);
      if (!name) continue;
      const std::string dos_name(Trim(*name));
      OpenedFile job = folder.OpenExisting(dos_name, OpenMode::kReadWriteIfAllowed);
      // Names that open no plain file here, and the list file under any of its names, are passed over.
      if (job.error != DosError::kNone || job.identity == list_identity_) continue;
      Next next = Next::kListLine;
      if (std::optional<PurgeFailure> failure = ShowAndAsk(job, *name, dos_name, next)) return failure;
      if (next == Next::kQuit) return std::nullopt;
    }
  }

  // Shows the job's header, asks, and keeps or deletes the file.
  std::optional<PurgeFailure> ShowAndAsk(OpenedFile& job, const std::string& name,
                                         const std::string& dos_name, Next& next) {
    JobHeader header;
    // Records 3 to 6 in one read; record 6 is looked at once the first lines are out.
    const std::vector<JobRecord> records = ReadJobRecords(job.handle.get(), 3, 4);
    const JobRecord& record3 = records.front();
    if (record3.error != DosError::kNone) return PurgeFailure{kReadRecord3, record3.error, "READ", dos_name};
    TakeRecord3(record3.text, header);
    console_.WriteLine(kRule);
    console_.WriteLine(HeaderLine("Reference No ...: ", header.referenceNo, 39, "DOS file........: ", name));
    // All 24 characters of the name are shown; its second label follows from column 43.
    console_.WriteLine(HeaderLine("Customer Name ..: ", header.customerName, 43,
                                  "Purchase Order .: ", header.purchaseOrder));
    const JobRecord& record6 = records.back();
    if (record6.error != DosError::kNone) return PurgeFailure{kReadRecord6, record6.error, "READ", dos_name};
    TakeRecord6(record6.text, header);
    console_.WriteLine(HeaderLine("Highest Item....: ", header.highestItem, 39,
                                  "Date Accessed ..: ", FormatAccessDate(header.accessDate)));
    console_.WritePrompt(kPrompt);
    if (!console_.PrepareRead()) return WriteFailure();

    std::string answer;
    switch (answers_.Next(kAnswerWidth, answer)) {
      case LineReader::Result::kEnd:
        return PurgeFailure{kReadAnswer, DosError::kHandleEof, "READ", std::string(kConsoleFile)};
      case LineReader::Result::kError:
        return PurgeFailure{kReadAnswer, DosErrorFromErrno(answers_.error()), "READ",
                            std::string(kConsoleFile)};
      case LineReader::Result::kLine: break;
    }
    console_.AnswerRead();
    if (answer == "Q   " || answer == "q   ") {
      next = Next::kQuit;
      return std::nullopt;
    }
    const bool confirmed = answer == "Y   " || answer == "y   ";
    const Statement statement = confirmed ? kDeleteJob : kCloseJob;
    // Refused when the file is read-only or is no longer the file shown. The
    // file stays open meanwhile: its identity cannot pass to another file.
    if (confirmed) {
      if (const DosError err = DeleteFile(dir_, job.host_name, job.identity, job.writable);
          err != DosError::kNone) {
        return PurgeFailure{statement, err, "CLOSE", dos_name};
      }
    }
    if (const int err = job.handle.reset(); err != 0) {
      return PurgeFailure{statement, DosErrorFromErrno(err), "CLOSE", dos_name};
    }
    if (confirmed) console_.WriteLine(kDeleted);
    return std::nullopt;
  }

  PurgeFailure WriteFailure() const {
    return {kWriteCon, DosErrorFromErrno(console_.error()), "WRITE", std::string(kConsoleFile)};
  }

  // Lines written so far go out first, then the report; the run ends with status 1.
  int Report(const PurgeFailure& failure) {
    console_.Flush();
    WriteAll(fds_.error, FormatErrorReport(failure));
    return 1;
  }

  std::filesystem::path dir_;
  ConsoleFds fds_;
  DialogueConsole console_;
  LineReader answers_;
  FileIdentity list_identity_;
};

}  // namespace

int RunPurge(const std::filesystem::path& dir, const ConsoleFds& fds) { return PurgeRun(dir, fds).Run(); }

}  // namespace kv
