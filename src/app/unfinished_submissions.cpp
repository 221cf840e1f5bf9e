/*
 * Resumes submissions that an earlier process left pending, with the journal as the shared record
 * of who works on which row. A row is claimed first and taken up after that, which keeps two
 * processes from continuing the same one. One path claims the newest free row for a caller that
 * then calls take_up itself; the other walks the pending rows and turns each attempt into a line
 * of text.
 */
#include "app/unfinished_submissions.hpp"

#include "services/credentials/active_key_id.hpp"
#include "services/credentials/auth.hpp"

namespace tollimerra {
namespace {

std::string name_of(const history::JournalSubmission& row) {
  return row.submission_id ? row.submission_name + " (" + *row.submission_id + ")" : row.submission_name;
}

std::string report_of(const history::JournalSubmission& row, const Result<TakenUp>& taken) {
  // Two layers can fail: the call itself, for instance when there is no token, or the outcome it
  // reports. The call is tested first, since there is no outcome to look at when it failed.
  if (!taken) return "Could not take up " + name_of(row) + ": " + taken.error().text;
  if (!taken->outcome) return "Could not take up " + name_of(row) + ": " + taken->outcome.error().text;
  switch (taken->kind) {
    case TakeUpKind::AlreadyUploaded:
      return name_of(row) + " is uploaded and waits for its verdict.";
    case TakeUpKind::UploadFinished:
      return "Finished the upload of " + name_of(row) + "; it waits for its verdict.";
    case TakeUpKind::SubmittedAgain:
      // The row still holds the earlier submission id, so its plain name is used with the new id.
      return row.submission_name + " could not be continued and was submitted again as " +
             taken->submission_id.value_or("?") + ".";
  }
  return {};
}

}  // namespace

Result<std::optional<history::JournalSubmission>> claim_latest_unfinished(history::SubmissionJournal& journal) {
  auto pending = TRY(journal.unfinished_submissions());
  // Oldest first: the newest is taken first, and an older one only when a
  // running process holds every newer one.
  for (auto row = pending.rbegin(); row != pending.rend(); ++row) {
    // Pending rows 1, 2, 3 are tried as 3, 2, 1. An error while claiming ends the search; a
    // refused claim moves on to the next older row.
    if (TRY(journal.claim(row->local_id))) return std::move(*row);
  }
  return std::nullopt;
}

Result<TakenUp> take_up(const CommandServices& services, const history::JournalSubmission& row) {
  const std::string token = TRY(get_active_token(*services.credentials));
  const zip::Packager packager(services.packaging);
  NotaryClient client = services.notary.client();
  return take_up_submission(
      row, packager, client, services.notary.uploader(), token,
      JournalLink{.journal = services.notary.journal, .key_id = active_key_id(*services.credentials)},
      services.progress);
}

std::vector<std::string> finish_unfinished_uploads(const CommandServices& services) {
  std::vector<std::string> reports;
  if (!services.notary.journal) return reports;
  auto pending = services.notary.journal->unfinished_submissions();
  if (!pending) {
    reports.push_back("The local store could not be read: " + pending.error().text);
    return reports;
  }
  for (const auto& row : *pending) {
    if (row.upload.state == history::UploadState::Done) continue;
    auto claimed = services.notary.journal->claim(row.local_id);
    // Unlike in claim_latest_unfinished, an error while claiming skips the row without a report,
    // and the remaining rows still get their turn.
    if (!claimed || !*claimed) continue;
    reports.push_back(report_of(row, take_up(services, row)));
  }
  return reports;
}

}  // namespace tollimerra
