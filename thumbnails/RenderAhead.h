// CRenderAhead: the threads that decode and reduce the next pictures of a
// thumbnail pass ahead of the worker, so that when the pass reaches an item
// its image is usually ready.
//
// The worker keeps its pass as it is: the order, the cache, the messages,
// the catalogue's writes all stay on the worker thread. What runs here is
// the decode of a file into the render box (the imaging library's
// thumbnail, for the picture classes), keyed by the file's full path, and
// the chores the worker posts. The worker
//   - Feeds the pool the files its pass will render next, in its own order,
//     before each item (a range change therefore re-feeds at once: pending
//     work no longer wanted is dropped, what is in flight finishes and is
//     kept while wanted);
//   - Takes the result when the pass reaches the file: a ready result at
//     once, one in flight after it finishes (decoding the next pending file
//     itself meanwhile), and nothing for a file still pending (the worker
//     then decodes it itself: no file is decoded twice);
//     a result is given only while the file's time and size are still those
//     it was decoded from;
//   - Hands it chores: work on a finished render that nothing of the pass
//     waits for (the desktop's thumbnail files), run by a free helper
//     before its next decode, or by the worker itself when as many chores
//     as there are helpers are waiting;
//   - Drains the pool at the end of every pass, so that no decode or chore
//     outlives the pass (and with it the folder) it was made for; the
//     chores waiting are run to their end, not dropped.
//
// Bounds: at most `nHelpers` threads, at most `nWindow` files pending,
// in flight or waiting to be taken (memory stays flat whatever the folder's
// size), at most one chore waiting per helper; SetOneAtATime(TRUE) lets one
// helper read at a time (a network share, a spinning disk: no storm of
// random reads); chores read no media of the folder and are not held to it.
//
// Threads: Feed, Take, Post, FinishChores, Drain and SetOneAtATime from
// one thread (the worker's); the helpers share the state under one lock. A
// result's image is owned by the pool until taken, then by the caller.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/mfc/String.h"

class ImgoImage;

class CRenderAhead {
 public:
  // Decodes the file at a Windows path into `image`; what its result says is
  // handed to the taker with the image. Called on the helpers, at once for
  // several files.
  using Decoder = std::function<BOOL(const CString& strPath, ImgoImage& image)>;

  // The threads a pass may render with, the worker's own counted: the
  // setting QDDB_RENDER_THREADS (a whole number from 1; larger values are
  // held to 64), else the cores less one, at least one. 1: no pool, the
  // worker renders every file itself.
  static int ConfiguredThreads();
  // TRUE when the host directory lies on a network file system or on a
  // rotating disk, where parallel reads of many files cost more than they
  // give.
  static BOOL IsSlowMedia(const std::string& strHostDir);
  // The files a pool of nHelpers keeps in hand.
  static size_t WindowFor(int nHelpers);

  CRenderAhead(int nHelpers, size_t nWindow, Decoder decoder);
  // Drains the pool and ends its threads.
  ~CRenderAhead();
  CRenderAhead(const CRenderAhead&) = delete;
  CRenderAhead& operator=(const CRenderAhead&) = delete;

  size_t Window() const { return m_nWindow; }
  int Helpers() const { return (int)m_threads.size(); }
  // One helper at a time reads (TRUE), or all of them (FALSE).
  void SetOneAtATime(BOOL bOne);

  // The files wanted next, in the order they will be taken (only the first
  // Window() count). Replaces what was pending; ready results no longer
  // wanted are dropped.
  void Feed(const std::vector<CString>& wanted);
  // The result for the file at strPath, when the pool holds or makes one:
  // TRUE with *ppImage (the caller's) and bDecoded (the decoder's answer);
  // waits for a decode in flight. FALSE when the pool has none or the file
  // changed since its decode: the caller decodes the file itself.
  BOOL Take(const CString& strPath, ImgoImage** ppImage, BOOL& bDecoded);
  // Runs `chore` on a helper, soon: before the next decode begins. Runs it
  // here and now when Helpers() chores are waiting already. A chore must not
  // throw, and holds no item or folder: only copies.
  using Chore = std::function<void()>;
  void Post(Chore chore);
  // Runs the chores waiting (here and on the helpers) and waits for those
  // running; decodes go on.
  void FinishChores();
  // Drops everything pending and every result, runs the chores waiting
  // (here and on the helpers), and waits for the decodes and chores in
  // flight (the decodes' results are dropped too).
  void Drain();

  // Decodes begun since construction (for the tests and the benchmarks).
  uint64_t DecodesBegun() const;

 private:
  enum class State { kPending, kInFlight, kReady };
  struct FileStamp {
    uint64_t nTime = 0, nSize = 0;
    BOOL bFound = FALSE;
    bool operator==(const FileStamp& o) const {
      return nTime == o.nTime && nSize == o.nSize && bFound == o.bFound;
    }
  };
  struct Job {
    State state = State::kPending;
    std::unique_ptr<ImgoImage> image;
    BOOL bDecoded = FALSE;
    FileStamp stamp;
  };
  static FileStamp StampOf(const CString& strPath);
  void Helper();
  // Decodes the first pending file, the lock released meanwhile.
  void RunOneLocked(std::unique_lock<std::mutex>& lock);
  // Runs the first chore waiting, the lock released meanwhile.
  void RunChoreLocked(std::unique_lock<std::mutex>& lock);
  void DropPendingLocked();

  const size_t m_nWindow;
  const Decoder m_decoder;
  mutable std::mutex m_mutex;
  std::condition_variable m_cvWork;  // pending work, a limit raised or the end
  std::condition_variable m_cvDone;  // a decode in flight finished
  // guarded by m_mutex:
  std::unordered_map<std::string, Job> m_jobs;
  std::deque<std::string> m_pending;  // the order of the pending jobs
  std::deque<Chore> m_chores;        // waiting, in the order posted
  int m_nChoresRunning = 0;
  int m_nInFlight = 0;
  int m_nLimit = 0;  // helpers that may decode at once
  bool m_bEnd = false;
  uint64_t m_nBegun = 0;
  std::vector<std::thread> m_threads;
};
