/*
 * Keeps a line of actions and a count of how many at its front are done; undo and redo move that
 * count and leave the actions in place. Push is the one way in: it feeds an open group, or else
 * drops the undone tail, tries a merge with the last action and trims the front. EndGroup sends
 * the finished group through Push again, so a group can merge and counts as one action.
 */
#include "core/user_action.h"

#include <algorithm>

TZN_UserAction::TZN_UserAction(int kind, const USER_ACTION_DESCRIPTOR& descriptor, std::any data)
    : kind_(kind), descriptor_(descriptor), data_(std::move(data)) {}

// The children go first, the last recorded first, so that each releases what it alone still holds.
TZN_UserAction::~TZN_UserAction() {
  while (!children_.empty()) children_.pop_back();
  // The children are gone by now, but the action's own data still exists, since members are
  // destroyed after this body.
  if (descriptor_.release) descriptor_.release(*this);
}

int TZN_UserAction::Undo() {
  // A descriptor without this step counts as success, so a group can rely on its children alone.
  if (descriptor_.undo) {
    if (const int result = descriptor_.undo(*this); result != 0) return result;
  }
  for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
    if (const int result = (*child)->Undo(); result != 0) return result;
  }
  state_ = State::Undone;
  return 0;
}

int TZN_UserAction::Redo() {
  if (descriptor_.redo) {
    if (const int result = descriptor_.redo(*this); result != 0) return result;
  }
  for (const auto& child : children_) {
    if (const int result = child->Redo(); result != 0) return result;
  }
  state_ = State::Done;
  return 0;
}

int TZN_UserAction::Merge(TZN_UserAction& newer) {
  if (IsUndone()) return MERGE_OLDER_UNDONE;
  return descriptor_.merge ? descriptor_.merge(newer, *this) : MERGE_BOTH_STAY;
}

void UndoHistory::Push(std::unique_ptr<TZN_UserAction> action, uint32_t limit) {
  if (!action) return;
  // Dropping the redo part, merging and the limit wait until the outermost group is recorded.
  if (!groups_.empty()) {
    groups_.back()->AddChild(std::move(action));
    return;
  }
  // The redo part goes, newest first.
  while (actions_.size() > done_) actions_.pop_back();

  if (!actions_.empty()) {
    TZN_UserAction& older = *actions_.back();
    if (older.Kind() == action->Kind()) {
      switch (older.Merge(*action)) {
        case MERGE_ABSORBED:
          action.reset();
          Report();
          return;
        case MERGE_CANCELLED:
          action.reset();
          actions_.pop_back();
          // The undone tail is already gone, so the action removed was a done one.
          --done_;
          Report();
          return;
        default:
          break;
      }
    }
  }
  actions_.push_back(std::move(action));
  ++done_;
  // A limit of 0 still keeps one action, the one just added.
  const size_t keep = std::max<uint32_t>(limit, 1);
  while (actions_.size() > keep) {
    actions_.pop_front();
    --done_;
  }
  Report();
}

void UndoHistory::BeginGroup(std::unique_ptr<TZN_UserAction> group) {
  if (group) groups_.push_back(std::move(group));
}

void UndoHistory::EndGroup(uint32_t limit) {
  if (groups_.empty()) return;
  std::unique_ptr<TZN_UserAction> group = std::move(groups_.back());
  groups_.pop_back();
  Push(std::move(group), limit);
}

TZN_UserAction* UndoHistory::UndoAction() const {
  if (done_ == 0) return nullptr;
  // With five actions and done_ at 3, this gives index 2 and RedoAction gives index 3.
  return std::next(actions_.begin(), static_cast<std::ptrdiff_t>(done_ - 1))->get();
}

TZN_UserAction* UndoHistory::RedoAction() const {
  if (done_ >= actions_.size()) return nullptr;
  return std::next(actions_.begin(), static_cast<std::ptrdiff_t>(done_))->get();
}

int UndoHistory::Undo(TZN_UserAction* action) {
  if (!action || action != UndoAction()) return 1;
  const int result = action->Undo();
  // The count moves only on success, so a failed action stays the next to undo.
  if (result == 0) --done_;
  Report();
  return result;
}

int UndoHistory::Redo(TZN_UserAction* action) {
  if (!action || action != RedoAction()) return 1;
  const int result = action->Redo();
  if (result == 0) ++done_;
  Report();
  return result;
}

void UndoHistory::Clear() {
  groups_.clear();
  while (!actions_.empty()) actions_.pop_back();
  done_ = 0;
  Report();
}

void UndoHistory::Report() {
  if (listener_) listener_(UndoAction(), RedoAction());
}
