// The undo history of a document: a line of user actions, each made from a descriptor of its kind (caption,
// undo, redo, merge and release steps) and carrying its kind's own data as a typed value. Compound actions
// gather the actions recorded while their group is open and undo them as one step. The history knows nothing
// of modules or links: the descriptors' steps do the work. GUI thread only.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class TZN_UserAction;

// Answers of a merge step.
enum MergeResult : int {
  MERGE_ABSORBED = 0,  // the older action now covers both; the newer one goes
  MERGE_BOTH_STAY = 1,
  MERGE_CANCELLED = 2,  // the two cancel out; both go
  MERGE_OLDER_UNDONE = 3,
};

struct USER_ACTION_DESCRIPTOR {
  std::string caption;                                                     // shown after "Undo " and "Redo "
  std::function<int(TZN_UserAction& action)> undo;                         // 0 on success
  std::function<int(TZN_UserAction& action)> redo;                         // 0 on success
  std::function<int(TZN_UserAction& newer, TZN_UserAction& older)> merge;  // empty: never merged
  std::function<void(TZN_UserAction& action)> release;                     // when the history drops it
};

class TZN_UserAction {
 public:
  enum class State { New, Done, Undone };

  // The descriptor outlives every action made from it.
  TZN_UserAction(int kind, const USER_ACTION_DESCRIPTOR& descriptor, std::any data = {});
  ~TZN_UserAction();
  TZN_UserAction(const TZN_UserAction&) = delete;
  TZN_UserAction& operator=(const TZN_UserAction&) = delete;

  int Kind() const { return kind_; }
  const std::string& Caption() const { return descriptor_.caption; }
  State CurrentState() const { return state_; }
  bool IsUndone() const { return state_ == State::Undone; }

  // The kind's data; throws std::bad_any_cast when asked for another type.
  template <typename T>
  T& Data() {
    return std::any_cast<T&>(data_);
  }
  template <typename T>
  const T& Data() const {
    return std::any_cast<const T&>(data_);
  }

  const std::vector<std::unique_ptr<TZN_UserAction>>& Children() const { return children_; }
  void AddChild(std::unique_ptr<TZN_UserAction> child) { children_.push_back(std::move(child)); }

  // Undoes the action: its own step, then its children from the last to the first. 0 on success; a child
  // that fails stops the walk and the action keeps its state.
  int Undo();
  // Redoes it: its own step, then its children from the first to the last.
  int Redo();
  // Whether `newer` can join this (older) action, and how.
  int Merge(TZN_UserAction& newer);

 private:
  int kind_;
  const USER_ACTION_DESCRIPTOR& descriptor_;
  std::any data_;
  State state_ = State::New;
  std::vector<std::unique_ptr<TZN_UserAction>> children_;
};

// The history of one document.
class UndoHistory {
 public:
  // Told the action that Undo would undo and the one that Redo would redo (null when none) after each change.
  using Listener = std::function<void(TZN_UserAction* undo, TZN_UserAction* redo)>;

  explicit UndoHistory(Listener listener = {}) : listener_(std::move(listener)) {}
  ~UndoHistory() {
    listener_ = {};
    Clear();
  }

  // Takes the action. Inside an open group it becomes a child of the innermost group; otherwise the redo part
  // is dropped, the action may merge with the current one, and the oldest actions beyond `limit` are dropped.
  void Push(std::unique_ptr<TZN_UserAction> action, uint32_t limit);
  // Opens a compound action; actions pushed until the matching EndGroup become its children.
  void BeginGroup(std::unique_ptr<TZN_UserAction> group);
  // Closes the innermost group and records it as one step.
  void EndGroup(uint32_t limit);
  bool GroupOpen() const { return !groups_.empty(); }

  TZN_UserAction* UndoAction() const;
  TZN_UserAction* RedoAction() const;
  // Undoes `action`, which must be the one Undo would undo; non-zero when it is not or its steps failed.
  int Undo(TZN_UserAction* action);
  int Redo(TZN_UserAction* action);

  // Drops every action, releasing each.
  void Clear();
  size_t Size() const { return actions_.size(); }

 private:
  void Report();

  Listener listener_;
  // Oldest first; `done_` actions from the front are done, the rest undone (the redo part).
  std::list<std::unique_ptr<TZN_UserAction>> actions_;
  size_t done_ = 0;
  std::vector<std::unique_ptr<TZN_UserAction>> groups_;  // open groups, outermost first
};
