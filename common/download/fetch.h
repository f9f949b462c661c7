// One fetch for every download of the launcher and the patch library: retries with the back-off,
// mirrors, deadlines and closing through the caller's progress function, size caps, resuming, digests fed
// as the body arrives, and a validator of what arrived. The file is written through the platform's file
// layer (download.h).
#pragma once

#include <curl/curl.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/download/download.h"
#include "common/trust/digest_stream.h"

constexpr int kDownloadAttempts = 10;
constexpr long kConnectTimeoutSeconds = 1;

// One fetch as the caller wants it bounded. The caller's progress function is consulted during every
// transfer, documents included, so that the launcher can end a transfer at its time limit or when it
// closes; for documents it sees no totals, since its progress bar shows files only.
struct Transfer {
  curl_progress_callback progress = nullptr;
  // The progress function's first argument.
  void* progressData = nullptr;
  bool reportTotals = true;
  TransferLimits limits;
  // Set once the progress function has asked to stop: no further attempt is made, and the failure
  // is the caller's own doing rather than the network's.
  bool cancelled = false;
  // Set when an attempt went on from bytes an earlier one (or an earlier run) left in the file.
  bool resumed = false;
  // How many times the transfer is tried.
  int attempts = kDownloadAttempts;
  // Set when the body of an attempt would have passed limits.maxBytes.
  bool overLimit = false;
  // Set when an attempt could not write the file for lack of space: no further attempt is made, since
  // none could fare better before space is freed.
  bool diskFull = false;
  // The size of the whole file as the last answer announced it; -1 when none did.
  curl_off_t announcedBytes = -1;
  // Asked after a download of url completed: false refuses what arrived (it is not the operator's, say),
  // and the download counts as failed. None: everything that arrives whole is taken.
  std::function<bool(const wxString& url)> accept;
};

// The digests a download feeds as its body arrives: MD5 for the manifest's hash, SHA-256 for a signed
// release's pin. Either may be absent.
struct Digests {
  trust::DigestStream* md5 = nullptr;
  trust::DigestStream* sha256 = nullptr;
  bool any() const { return md5 || sha256; }
};

// Up to transfer.attempts passes over the addresses (a second one is a mirror of the first) into path,
// over one handle, stopping at the first success, when the transfer is cancelled or when the disk is
// full. A download that completes but that accept refuses counts as failed, and the next address is
// tried. Between two passes it waits the back-off (backoff.h); the progress function is asked with
// zeros while it waits, and asking to stop then cancels the transfer. When no address is a web address
// no server was asked (libcurl speaks nothing else), and there is no second pass to wait for.
bool DownloadWithRetries(const std::vector<wxString>& urls, const std::string& path, Transfer& transfer);
bool DownloadWithRetries(const wxString& url, const std::string& path, Transfer& transfer);

// Up to kDownloadAttempts downloads of url into path, with the same pauses, each going on from where
// the one before broke off; the first goes on from the first startFrom bytes already in the file. The
// digests, when given, end holding the digests of the whole file: the bytes already there are read once to
// feed them, the rest is hashed as it arrives, and they start again whenever the file does.
bool DownloadResuming(const wxString& url, const std::string& path, Transfer& transfer, Digests digests,
                      std::uint64_t startFrom);

// A document has just come from the same server when its signature is fetched: a signature that does
// not come within this many tries is missing, not delayed, and nobody should wait the full series of
// pauses for it.
constexpr int kSignatureAttempts = 3;

// The detached signature of the document just fetched from url into documentFile: fetched from
// url + ".sig" into documentFile + ".sig" (removed again) through the caller's progress function, in at
// most attempts tries. Its text, or empty when none came; a cancel or a full disk is handed on to
// transfer.
std::string FetchSignature(const wxString& url, const std::string& documentFile, Transfer& transfer,
                           int attempts = kSignatureAttempts);
