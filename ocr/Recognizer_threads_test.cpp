// Recognisers on several threads at once, as qdhost ocr runs them: each
// gives what one alone gives, for image pages and PDF pages read at the
// same time (the PDF documents are kept per thread).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ocr/PageSource.h"
#include "ocr/Recognizer.h"
#include "ocr/testkit/OcrPages.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/TempDrive.h"

namespace qd::ocr {
namespace {

namespace kit = qd::imgo::testkit;

// Writes three short PNG strips of known sentences and one two-page PDF to a temporary drive, then
// starts one thread per strip. Each thread builds its own recogniser, reads its strip, scores it
// against the expected text, and then opens the PDF that all the threads read. A thread writes
// only to its own slot of the result vectors, and the checks run after the joins.
TEST(RecognizerThreads, PagesReadAtOnceGiveWhatOneThreadGives) {
  qd::test::TempDrive drive;
  testkit::PageLayout strip;
  strip.dHeightInches = 1.2;
  strip.dMarginInches = 0.4;
  const int kThreads = 3;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string> lines = testkit::Sentences(t, 2);
    std::string text;
    for (const std::string& l : lines) text += l + " ";
    expected.push_back(text);
    ASSERT_TRUE(kit::WriteBytes(drive.Root('C') + "/p" + std::to_string(t) + ".png",
                                kit::PngBytes(testkit::RenderText(lines, strip))));
  }
  ASSERT_TRUE(testkit::WriteTextAndScanPdf(drive.Root('C') + "/d.pdf", testkit::Sentences(6, 1), testkit::Sentences(7, 1)));
  // Starting at 1.0 makes a thread that returns early fail the 0.02 limit below.
  std::vector<double> rates(kThreads, 1.0);
  // Sized before any thread starts, so no element moves while a thread refers to it.
  std::vector<std::string> pdfText(kThreads), errors(kThreads);
  std::vector<std::thread> threads;
  // t is captured by value because the loop counter moves on while the threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      CRecognizer r;
      if (!r.Init("eng", errors[t])) return;
      PageContent content;
      OcrPage page;
      if (!LoadPage("C:\\p" + std::to_string(t) + ".png", FileKind::kImage, 0, content, errors[t]) ||
          !r.Recognise(content.picture, nullptr, page, errors[t]))
        return;
      rates[t] = WordErrorRate(expected[t], PageText(page));
      if (LoadPage("C:\\d.pdf", FileKind::kPdf, 0, content, errors[t])) pdfText[t] = PageText(content.text);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(errors[t].empty()) << errors[t];
    EXPECT_LE(rates[t], 0.02) << t;
    EXPECT_EQ(testkit::Sentences(6, 1)[0], pdfText[t]) << t;
  }
}

}  // namespace
}  // namespace qd::ocr
