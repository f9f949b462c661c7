/*
 * Generates the skin that the wx backend tests load from disk. Small helpers split 0xRRGGBB
 * colours into channels, paint them into a wxImage, encode it as PNG bytes in memory and write
 * those bytes to a file. WriteTestSkin writes every image first, then builds "main.xml" and
 * "msgbox.xml" as strings. Their positions come from the header's constants, so tests can check
 * screen pixels against the same numbers the layout used.
 */
#include "test_skin.h"

#include <sys/stat.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <fstream>
#include <utility>

namespace kitwx_test {

namespace {

// R, G and B each pick one byte of a 0xRRGGBB value: 0xC02020 gives R 0xC0, G 0x20 and B 0x20.
unsigned char R(unsigned rgb) {
  return static_cast<unsigned char>((rgb >> 16) & 0xFF);
}
unsigned char G(unsigned rgb) {
  return static_cast<unsigned char>((rgb >> 8) & 0xFF);
}
unsigned char B(unsigned rgb) {
  return static_cast<unsigned char>(rgb & 0xFF);
}

std::string Png(wxImage& image) {
  // SaveFile can only encode PNG once a PNG handler is registered; checking first keeps repeated
  // calls from adding it again.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryOutputStream out;
  image.SaveFile(out, wxBITMAP_TYPE_PNG);
  // The string is sized to the stream's length and then filled by CopyTo, so zero bytes inside the
  // PNG are kept.
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
  // Binary mode writes the bytes unchanged, and trunc keeps a longer earlier file from leaving a
  // tail.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

}  // namespace

std::string SolidPng(int width, int height, unsigned rgb) {
  // Equal end colours make mix return a + (a - a) * t = a for every column, so the image is one
  // colour.
  return GradientPng(width, height, rgb, rgb);
}

std::string GradientPng(int width, int height, unsigned fromRgb, unsigned toRgb) {
  wxImage image(width, height);
  for (int x = 0; x < width; ++x) {
    // t runs from 0 at the left column to 1 at the right: with width 64, x 63 gives t 1 and the
    // last column is exactly toRgb. A width of 1 takes t 0 instead of dividing by zero.
    double t = width > 1 ? static_cast<double>(x) / (width - 1) : 0;
    // b - a is computed as int, so it may be negative: red going from 0x30 to 0x20 at t 1 gives
    // 0x30 - 16 = 0x20.
    auto mix = [t](unsigned char a, unsigned char b) { return static_cast<unsigned char>(a + (b - a) * t); };
    for (int y = 0; y < height; ++y) {
      image.SetRGB(x, y, mix(R(fromRgb), R(toRgb)), mix(G(fromRgb), G(toRgb)), mix(B(fromRgb), B(toRgb)));
    }
  }
  return Png(image);
}

void WriteTestSkin(const std::string& folder, bool withBrowser) {
  ::mkdir((folder + "images").c_str(), 0755);
  Write(folder + "images/bg.png", SolidPng(8, 8, kBackground));
  Write(folder + "images/btn_n.png", SolidPng(16, 16, kButtonNormal));
  Write(folder + "images/btn_h.png", SolidPng(16, 16, kButtonHot));
  Write(folder + "images/btn_p.png", SolidPng(16, 16, kButtonPushed));
  Write(folder + "images/bar_bk.png", SolidPng(16, 4, kBarBack));
  Write(folder + "images/bar_fore.png", SolidPng(16, 4, kBarFore));
  Write(folder + "images/row_hot.png", SolidPng(8, 8, 0x304860));
  Write(folder + "images/row_sel.png", GradientPng(64, 8, 0x3060A0, 0x203040));
  Write(folder + "images/opt_n.png", SolidPng(8, 8, 0x404040));
  Write(folder + "images/opt_s.png", SolidPng(8, 8, 0x4080C0));

  // Turns a rectangle into the layout's "left,top,width,height" form.
  auto pos = [](const kit::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.Width()) + "," +
           std::to_string(r.Height());
  };
  std::string xml = "<Window size=\"" + std::to_string(kWidth) + "," + std::to_string(kHeight) +
                    "\" caption=\"0,0,0,40\" roundcorner=\"" + std::to_string(kCorner) + "," +
                    std::to_string(kCorner) + "\" background=\"images/bg.png\">\n";
  xml += "  <Text name=\"TitleTxt\" pos=\"" + pos(kTitleText) +
         "\" text=\"潮汐启动器 Tarn\" font=\"20\" bold=\"true\" textcolor=\"#FFFFFFFF\"/>\n";
  xml +=
      "  <Button name=\"CloseBtn\" pos=\"444,8,28,24\" normalimage=\"images/btn_n.png\" "
      "hotimage=\"images/btn_h.png\" pushedimage=\"images/btn_p.png\" text=\"X\" textcolor=\"#FFFFFFFF\" "
      "tooltip=\"关闭\"/>\n";
  xml +=
      "  <List name=\"ServerList\" pos=\"40,52,200,130\" itemheight=\"26\" itemtextcolor=\"#FFE0E0E0\" "
      "itemselectedtextcolor=\"#FFFFFFFF\" itemhotimage=\"images/row_hot.png\" "
      "itemselectedimage=\"images/row_sel.png\" itemfont=\"14\" bkcolor=\"#FF182430\"/>\n";
  xml +=
      "  <Option name=\"RememberOpt\" pos=\"270,56,170,26\" normalimage=\"images/opt_n.png\" "
      "selectedimage=\"images/opt_s.png\" text=\"记住服务器\" textcolor=\"#FFFFFFFF\" font=\"14\" "
      "selected=\"true\"/>\n";
  xml +=
      "  <Text name=\"VersionTxt\" pos=\"270,100,170,24\" text=\"版本 1.0.3\" textcolor=\"#FFE0C080\" "
      "font=\"14\" align=\"right\"/>\n";
  xml +=
      "  <Text name=\"StateTxt\" pos=\"40,180,400,18\" text=\"正在检查更新… 60%\" textcolor=\"#FFC0C0C0\" "
      "font=\"12\" align=\"center\"/>\n";
  xml += "  <Progress name=\"ProgressCtrl\" pos=\"" + pos(kProgressBar) +
         "\" min=\"0\" max=\"100\" value=\"" + std::to_string(kProgressValue) +
         "\" bkimage=\"images/bar_bk.png\" foreimage=\"images/bar_fore.png\"/>\n";
  xml += "  <Button name=\"StartBtn\" pos=\"" + pos(kStartButton) +
         "\" normalimage=\"images/btn_n.png\" hotimage=\"images/btn_h.png\" pushedimage=\"images/btn_p.png\" "
         "text=\"开始游戏\" font=\"18\" bold=\"true\" textcolor=\"#FFFFFFFF\"/>\n";
  // The browser control is written only on request; the browser tests look it up by the name "IE".
  if (withBrowser) xml += "  <Browser name=\"IE\" pos=\"270,130,170,60\"/>\n";
  xml += "</Window>\n";
  Write(folder + "main.xml", xml);

  // The background image has exactly the box's size, so it covers the whole box window.
  Write(folder + "images/box_bg.png", SolidPng(kBoxWidth, kBoxHeight, kBoxBack));
  Write(folder + "images/box_btn.png", SolidPng(100, 32, kBoxButton));
  std::string box = "<Window size=\"" + std::to_string(kBoxWidth) + "," + std::to_string(kBoxHeight) +
                    "\" caption=\"0,0,0,30\" background=\"images/box_bg.png\">\n";
  box += "  <Text name=\"CaptionTxt\" pos=\"10,6,280,20\" font=\"14\" textcolor=\"#FFFFFFFF\"/>\n";
  box += "  <Text name=\"MessageTxt\" pos=\"" + pos(kBoxText) +
         "\" font=\"14\" textcolor=\"#FFFFFFFF\" align=\"center\"/>\n";
  // All three buttons share one image and style; only their names and places differ.
  for (const auto& [name, rect] :
       {std::pair{"OkBtn", kBoxOk}, std::pair{"YesBtn", kBoxYes}, std::pair{"NoBtn", kBoxOk.Offset(60, 0)}}) {
    box += std::string("  <Button name=\"") + name + "\" pos=\"" + pos(rect) +
           "\" normalimage=\"images/box_btn.png\" textcolor=\"#FF000000\" font=\"14\"/>\n";
  }
  box += "</Window>\n";
  Write(folder + "msgbox.xml", box);
}

}  // namespace kitwx_test
