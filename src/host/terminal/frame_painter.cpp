#include "host/terminal/frame_painter.h"

#include <chafa.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "pc/monitor.h"

namespace host::terminal {

namespace {

std::string_view Variable(char** envp, std::string_view name) {
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text.substr(0, name.size()) == name &&
        text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace

bool LocaleIsUtf8(char** envp) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value(Variable(envp, name));
    if (value.empty()) continue;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return value.find("utf-8") != std::string::npos || value.find("utf8") != std::string::npos;
  }
  return false;
}

FramePainter::FramePainter(char** envp) {
  // One thread paints, so that the program's computing keeps the other cores.
  chafa_set_n_threads(1);
  term_info_ = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  if (chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    canvas_mode_ = CHAFA_CANVAS_MODE_TRUECOLOR;
  } else if (chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_240;
  } else {
    canvas_mode_ = CHAFA_CANVAS_MODE_INDEXED_16;
  }
  kitty_ = chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1);
  sixels_ = chafa_term_info_have_seq(term_info_, CHAFA_TERM_SEQ_BEGIN_SIXELS);

  // Without UTF-8 only coloured blanks can be trusted; the Linux console's font has the block
  // halves but no finer blocks or sextants.
  const std::string_view term = Variable(envp, "TERM");
  int tags = CHAFA_SYMBOL_TAG_SPACE;
  if (LocaleIsUtf8(envp)) {
    tags |= term.substr(0, 5) == "linux" ? CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF
                                         : CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SEXTANT;
  }
  symbols_ = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols_, static_cast<ChafaSymbolTags>(tags));
}

FramePainter::~FramePainter() {
  chafa_symbol_map_unref(symbols_);
  chafa_term_info_unref(term_info_);
}

PictureForm FramePainter::Form(int cell_width, int cell_height) const {
  if (cell_width <= 0 || cell_height <= 0) return PictureForm::kCells;
  if (kitty_) return PictureForm::kKitty;
  if (sixels_) return PictureForm::kSixels;
  return PictureForm::kCells;
}

std::vector<std::string> FramePainter::Paint(const pc::FrameSnapshot& frame, int columns, int rows,
                                             int cell_width, int cell_height) const {
  if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(frame.width) * frame.height * 3);
  for (size_t i = 0; i < frame.pixels.size() && i * 3 < rgb.size(); ++i) {
    const uint32_t colour = pc::kPalette[frame.pixels[i] & 15];
    rgb[i * 3] = static_cast<uint8_t>(colour >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(colour >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(colour);
  }

  const PictureForm form = Form(cell_width, cell_height);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_canvas_mode(config, static_cast<ChafaCanvasMode>(canvas_mode_));
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  if (form == PictureForm::kCells) {
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    chafa_canvas_config_set_symbol_map(config, symbols_);
  } else {
    chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
    chafa_canvas_config_set_pixel_mode(
        config, form == PictureForm::kKitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), frame.width, frame.height,
                               frame.width * 3);
  GString* printed = chafa_canvas_print(canvas, term_info_);
  std::string text(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);

  if (form != PictureForm::kCells) return {text};
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.resize(static_cast<size_t>(rows));
  return lines;
}

}  // namespace host::terminal
