// OpenCV's photo module on the HDR bracket of bench_hdr (bracket0..2.ppm in
// $BV_BENCH_DATA, exposure times 1, 1/4, 1/16), one thread: AlignMTB's
// process over the three exposures, CalibrateDebevec's process, both
// together, MergeDebevec with that response and MergeMertens on the aligned
// exposures. Prints each fastest run as bench/compare reads it, and the
// peak resident size.
//   hdr_opencv [runs]
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Setting BV_BENCH_DATA to an empty value counts the same as leaving it unset.
std::string dataDir()
{
    const char* d = std::getenv("BV_BENCH_DATA");
    return d && *d ? d : "/tmp/bv_bench_data";
}

// An 8-bit binary PPM as a BGR matrix.
cv::Mat readPPM(const std::string& path)
{
    FILE* fp = std::fopen(path.c_str(), "rb");
    int w = 0, h = 0, max = 0;
    // A maximum of 255 means one byte per channel. The fgetc takes the single whitespace byte that
    // ends the header, so that fread starts exactly on the first pixel.
    if (!fp || std::fscanf(fp, "P6 %d %d %d", &w, &h, &max) != 3 || max != 255 || w <= 0 ||
        h <= 0 || std::fgetc(fp) == EOF) {
        std::fprintf(stderr, "cannot read %s: run bench_hdr first\n", path.c_str());
        std::exit(1);
    }
    // A newly made matrix has no gaps between its rows, so one fread can fill all of it.
    cv::Mat rgb(h, w, CV_8UC3), bgr;
    if (std::fread(rgb.data, 1, rgb.total() * 3, fp) != rgb.total() * 3) {
        std::fprintf(stderr, "%s is cut short\n", path.c_str());
        std::exit(1);
    }
    std::fclose(fp);
    // The file stores red first, while OpenCV's colour functions expect blue first.
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    cv::setNumThreads(1);
    std::vector<cv::Mat> images;
    for (int k = 0; k < 3; k++)
        images.push_back(readPPM(dataDir() + "/bracket" + std::to_string(k) + ".ppm"));
    // Entry k is the exposure time of bracket k, so this order must follow the order in which the
    // images were read.
    const std::vector<float> times = {1.f, 0.25f, 0.0625f};
    double bestAlign = 1e30, bestCal = 1e30, bestMerge = 1e30, bestFuse = 1e30;
    // The output matrices are declared inside the loop, so every run pays for allocating them, and
    // each stage works on what the stages before it produced in the same run.
    for (int r = 0; r < runs; r++) {
        std::vector<cv::Mat> aligned;
        auto t0 = std::chrono::steady_clock::now();
        cv::createAlignMTB()->process(images, aligned);
        bestAlign = std::min(bestAlign, msSince(t0));
        cv::Mat response;
        t0 = std::chrono::steady_clock::now();
        cv::createCalibrateDebevec()->process(aligned, response, times);
        bestCal = std::min(bestCal, msSince(t0));
        cv::Mat hdr, fused;
        t0 = std::chrono::steady_clock::now();
        cv::createMergeDebevec()->process(aligned, hdr, times, response);
        bestMerge = std::min(bestMerge, msSince(t0));
        t0 = std::chrono::steady_clock::now();
        // Mertens fusion weighs the exposures directly and so needs neither times nor a response
        // curve.
        cv::createMergeMertens()->process(aligned, fused);
        bestFuse = std::min(bestFuse, msSince(t0));
    }
    std::printf("peer: AlignMTB process: %.3f ms (%d runs)\n", bestAlign, runs);
    std::printf("peer: CalibrateDebevec process: %.3f ms (%d runs)\n", bestCal, runs);
    // This adds the two separate minima, which may come from different runs.
    std::printf("peer: AlignMTB + CalibrateDebevec: %.3f ms (%d runs)\n", bestAlign + bestCal,
                runs);
    std::printf("peer: MergeDebevec process: %.3f ms (%d runs)\n", bestMerge, runs);
    std::printf("peer: MergeMertens process: %.3f ms (%d runs)\n", bestFuse, runs);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB, so dividing by 1024 gives MiB.
    std::printf("peer: peak resident size %ld MB\n", ru.ru_maxrss / 1024);
    return 0;
}
