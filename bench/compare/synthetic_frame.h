// A synthetic 4-channel frame in host layout for the OpenCV side of the comparison.
#pragma once

#include <opencv2/core.hpp>

// Soft-edged shapes over transparency, alpha in channel 0, straight alpha, full at
// 255, 32768 or 1.0 by depth (8, 16 or 32). The same seed gives the same frame.
cv::Mat SyntheticFrame(int width, int height, int depth);
