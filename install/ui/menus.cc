// SPDX-License-Identifier: GPL-3.0-or-later
// The menu engine over packages and SELECT items, and the selection commands.
#include "install/ui/menus.h"

#include <algorithm>
#include <vector>

namespace install::ui {
namespace {

constexpr size_t kMaxText = 63;  // Menu texts live in 64-byte buffers.
constexpr uint8_t kPointer = 0x10;
constexpr uint8_t kBullet = 0x07;
constexpr int16_t kUnavailableBit = 0x2;
constexpr KeyCode kSpace = 0x20;
constexpr KeyCode kNoKey = -1000;  // Outside every KeyCode a key can give.

struct Entry {
  std::string text;  // Display text, cut to kMaxText.
  int16_t* flags;    // The record's flag word.
};

// Why the page loop was left.
enum class Leave { kHome, kEnd, kPageUp, kPageDown, kPrevious, kNext };

class Menu {
 public:
  Menu(Context& context, std::vector<Entry> entries, int top, int left,
       bool multiple)
      : context_(context), entries_(std::move(entries)), multiple_(multiple) {
    count_ = static_cast<int>(entries_.size());
    for (const Entry& entry : entries_)
      widest_ = std::max(widest_, static_cast<int>(entry.text.size()));
    top_ = top;
    first_row_ = top + 1;
    // A box that starts too low still gets one row per column.
    rows_per_column_ = std::max(1, 21 - first_row_);
    columns_ = (count_ / rows_per_column_ != 0 && widest_ <= 38) ? 2 : 1;
    page_size_ = rows_per_column_ * columns_;
    if (left == -1) left = (80 - (widest_ + 2) * columns_) / 2;
    left_ = left;
    text_column_ = left + 2;
    column_step_ = widest_ + 1;
    if (count_ < rows_per_column_) rows_per_column_ = count_;
  }

  KeyCode Run(int current) {
    DrawBox(context_, top_, left_, rows_per_column_ + 2,
            widest_ * columns_ + 4);
    if (count_ == 0) {
      // Nothing to move over or mark: wait for the key that ends the menu.
      while (WaitKey(context_) != kF1) {
      }
      return kF1;
    }
    current = std::clamp(current, 0, count_ - 1);
    int page = current / page_size_;
    for (;;) {
      ShowPage(page);
      PlaceCursor(current);
      Leave leave;
      if (!PageLoop(&leave)) return kF1;
      page = page_;
      current = current_;
      int last_page = (count_ - 1) / page_size_;
      switch (leave) {
        case Leave::kHome:
          page = 0;
          current = 0;
          break;
        case Leave::kEnd:
          page = last_page;
          current = count_ - 1;
          break;
        case Leave::kPageUp:
          if (page > 0) --page, current = 0;
          break;
        case Leave::kPageDown:
          if (end_ < count_) ++page, current = 0;
          break;
        case Leave::kPrevious:
          if (page > 0) --page, current = page * page_size_ + page_size_ - 1;
          break;
        case Leave::kNext:
          if (end_ < count_) ++page, current = page * page_size_;
          break;
      }
    }
  }

 private:
  bool Selected(int i) const { return script::Selected(*entries_[i].flags); }
  bool Available(int i) const {
    return !(*entries_[i].flags & kUnavailableBit);
  }
  int Row(int i) const { return first_row_ + i % rows_per_column_; }
  int TextColumn(int i) const {
    return text_column_ + (i - first_) / rows_per_column_ * column_step_;
  }

  // Draws page p unless it is the one on the screen.
  void ShowPage(int page) {
    if (page == page_) return;
    page_ = page;
    first_ = page * page_size_;
    end_ = std::min(first_ + page_size_, count_);
    ClearRegion(context_, first_row_, text_column_ - 1, rows_per_column_,
                columns_ * column_step_);
    for (int i = first_; i < end_; ++i) {
      DrawPageLook(i);
      if (!Available(i)) ClearPointer(i);
    }
    shown_current_ = -1;
  }

  void DrawText(int i, uint8_t attr) {
    WriteText(context_, entries_[i].text, attr, TextColumn(i), Row(i));
  }
  void DrawPageLook(int i) {
    DrawText(i, Selected(i) && Available(i) ? kMarked : kNormal);
  }
  // Takes the pointer off item i; an unavailable item gets its bullet back.
  void ClearPointer(int i) {
    uint8_t mark = Available(i) ? ' ' : kBullet;
    WriteText(context_, std::string(1, static_cast<char>(mark)), kNormal,
              TextColumn(i) - 1, Row(i));
  }
  void BlankPointer() { ClearPointer(current_); }
  // Shows item i as the one under the cursor, the pointer before it and the
  // hardware cursor on the pointer.
  void DrawCurrent(int i) {
    if (shown_current_ >= first_ && shown_current_ < end_ &&
        shown_current_ != i) {
      ClearPointer(shown_current_);
      DrawPageLook(shown_current_);
    }
    current_ = i;
    shown_current_ = i;
    DrawText(i, Selected(i) && Available(i) ? kMarkedCurrent : kNormal);
    WriteChar(context_, kPointer, kNormal, TextColumn(i) - 1, Row(i));
  }

  // An unavailable candidate gives way to the next available item of the
  // page before the candidate is brought onto the page: Page Up and Page
  // Down ask for item 0, so they land on the new page's first item even
  // when it is unavailable.
  void PlaceCursor(int candidate) {
    if (!Available(candidate)) {
      for (int i = candidate + 1; i < end_; ++i)
        if (Available(i)) {
          candidate = i;
          break;
        }
    }
    candidate = std::clamp(candidate, first_, end_ - 1);
    if (!multiple_) {
      last_key_ = kNoKey;
      for (int i = first_; i < count_; ++i) {
        if (!Selected(i)) continue;
        // An earlier mark on a later page: show that page, so that the
        // cursor always stands on the marked item.
        ShowPage(i / page_size_);
        candidate = i;
        last_key_ = kEnter;
        break;
      }
    }
    DrawCurrent(candidate);
  }

  void Toggle() {
    int i = current_;
    // Unavailable items are never marked.
    if (!Available(i)) return;
    if (Selected(i)) {
      *entries_[i].flags &= ~script::kSelected;
      DrawText(i, kNormal);
    } else {
      *entries_[i].flags |= script::kSelected;
      DrawText(i, kMarkedCurrent);
    }
    WriteChar(context_, kPointer, kNormal, TextColumn(i) - 1, Row(i));
  }

  // Moves to the nearest available item in direction step; when there is
  // none, the current one stays. Leaving past the page edge is the caller's.
  void Step(int step) {
    BlankPointer();
    DrawPageLook(current_);
    shown_current_ = -1;
    int target = current_;
    for (int i = current_ + step; i >= first_ && i < end_; i += step)
      if (Available(i)) {
        target = i;
        break;
      }
    DrawCurrent(target);
  }

  void Jump(int target) {
    BlankPointer();
    DrawPageLook(current_);
    shown_current_ = -1;
    bool ok = target >= first_ && target < end_ && Available(target);
    DrawCurrent(ok ? target : current_);
  }

  // Reads keys until one leaves the page; false when the menu ends.
  bool PageLoop(Leave* leave) {
    for (;;) {
      KeyCode key = WaitKey(context_);
      if (!multiple_) {
        if (key != kF1 && last_key_ == kEnter) Toggle();
        last_key_ = key;
      }
      switch (key) {
        case kEnter:
          Toggle();
          break;
        case kUp:
        case kBackspace:
          if (current_ == first_ && Available(current_)) {
            BlankPointer();
            DrawPageLook(current_);
            *leave = Leave::kPrevious;
            return true;
          }
          Step(-1);
          break;
        case kDown:
        case kSpace:
          if (current_ == end_ - 1 && Available(current_)) {
            BlankPointer();
            DrawPageLook(current_);
            *leave = Leave::kNext;
            return true;
          }
          Step(+1);
          break;
        case kLeft:
          Jump(current_ - rows_per_column_);
          break;
        case kRight:
          Jump(current_ + rows_per_column_);
          break;
        case kHome:
        case kEnd:
          DrawPageLook(current_);
          BlankPointer();
          *leave = key == kHome ? Leave::kHome : Leave::kEnd;
          return true;
        case kPageUp:
        case kPageDown:
          BlankPointer();
          *leave = key == kPageUp ? Leave::kPageUp : Leave::kPageDown;
          return true;
        case kF1:
          return false;
        default:
          break;
      }
    }
  }

  Context& context_;
  std::vector<Entry> entries_;
  bool multiple_;
  int count_ = 0;
  int widest_ = 0;
  int top_ = 0;
  int left_ = 0;
  int first_row_ = 0;
  int rows_per_column_ = 0;
  int columns_ = 1;
  int page_size_ = 1;
  int text_column_ = 0;
  int column_step_ = 0;
  int page_ = -1;           // Page on the screen; -1 before the first.
  int first_ = 0;           // First item of that page.
  int end_ = 0;             // One past its last item.
  int current_ = 0;         // Item under the cursor.
  int shown_current_ = -1;  // Item drawn with the pointer, -1 for none.
  KeyCode last_key_ = kNoKey;
};

std::string MenuText(const std::string& text) {
  std::string shown = text.substr(0, text.find('\0'));
  if (shown.size() > kMaxText) shown.resize(kMaxText);
  return shown;
}

}  // namespace

KeyCode RunMenu(Context& context, script::Package* list, int top, int left,
                int current, int multiple) {
  std::vector<Entry> entries;
  for (script::Package* p = list; p; p = p->next)
    entries.push_back({MenuText(p->title), &p->flags});
  return Menu(context, std::move(entries), top, left, multiple != 0)
      .Run(current);
}

KeyCode RunMenu(Context& context, script::SelectItem* list, int top, int left,
                int current, int multiple) {
  std::vector<Entry> entries;
  for (script::SelectItem* item = list; item; item = item->next)
    entries.push_back({MenuText(item->text), &item->flags});
  return Menu(context, std::move(entries), top, left, multiple != 0)
      .Run(current);
}

void AskMenu(Context& context, const MenuQuestion& question) {
  AnswersOf(context).Menu(context, question);
}

void ApplySelectAll(script::SelectItem* first) {
  bool all = false;
  for (const script::SelectItem* item = first; item; item = item->next)
    if (item->has_files && !item->files.empty() && item->files[0] == '*' &&
        script::Selected(item->flags))
      all = true;
  if (!all) return;
  for (script::SelectItem* item = first; item; item = item->next)
    item->flags |= script::kSelected;
}

void RunSelPkg(Context& context, const script::SelPkgArgument* argument) {
  if (argument && argument->package)
    argument->package->flags |= script::kSelected;
}

}  // namespace install::ui
