#pragma once
// A walk over every statement and expression of a tree, function bodies, gotos and labels
// included, in source order (a node before its children). Iterative, so a long operator chain
// cannot exhaust the stack.
#include <functional>

#include "lua_syntax/tree.h"

namespace nv::lua_syntax {

void walk(const SyntaxTree& tree, BlockId block, const std::function<void(StatId)>& on_statement,
          const std::function<void(ExprId)>& on_expression);

inline void walk(const SyntaxTree& tree, const std::function<void(StatId)>& on_statement,
                 const std::function<void(ExprId)>& on_expression) {
    walk(tree, tree.root, on_statement, on_expression);
}

}  // namespace nv::lua_syntax
