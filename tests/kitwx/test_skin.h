// A small skin written by the tests: a layout with every kind of control, and PNG images made with
// wxImage in solid colours, so a screenshot shows by its pixels what was painted.
#pragma once

#include <string>

#include "kit/kit.h"

namespace kitwx_test {

// Solid colours of the state images (0xRRGGBB).
constexpr unsigned kBackground = 0x203040;
constexpr unsigned kButtonNormal = 0xC02020;
constexpr unsigned kButtonHot = 0x20C020;
constexpr unsigned kButtonPushed = 0x2020C0;
constexpr unsigned kBarBack = 0x505050;
constexpr unsigned kBarFore = 0xF0A000;

constexpr int kWidth = 480;
constexpr int kHeight = 320;
constexpr int kCorner = 24;

// Where the layout puts things (client coordinates).
constexpr kit::Rect kStartButton{160, 240, 320, 284};
constexpr kit::Rect kTitleText{16, 8, 316, 36};
constexpr kit::Rect kProgressBar{40, 200, 440, 216};
constexpr int kProgressValue = 60;            // of 100
constexpr kit::Point kCaptionPoint{380, 20};  // inside the caption, on no control

// The message box ("msgbox.xml"): its size, background and buttons, its text's place.
constexpr unsigned kBoxBack = 0x284838;
constexpr unsigned kBoxButton = 0xC08020;
constexpr int kBoxWidth = 300;
constexpr int kBoxHeight = 160;
constexpr kit::Rect kBoxText{20, 40, 280, 100};
constexpr kit::Rect kBoxOk{100, 112, 200, 144};
constexpr kit::Rect kBoxYes{40, 112, 140, 144};

// Writes "main.xml", "msgbox.xml" and their images into folder (which ends with a separator).
void WriteTestSkin(const std::string& folder, bool withBrowser = false);

// The bytes of a PNG of one colour; with a second colour, a left-to-right gradient.
std::string SolidPng(int width, int height, unsigned rgb);
std::string GradientPng(int width, int height, unsigned fromRgb, unsigned toRgb);

}  // namespace kitwx_test
