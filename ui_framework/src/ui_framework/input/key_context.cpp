/*
 * Turns predicate text into an immutable expression tree and evaluates it against the key contexts
 * of a focused path. ContextStack reduces the path to one number per identifier, the shallowest
 * depth naming it, so each leaf of the tree costs one lookup instead of a scan. Parser builds the
 * tree, ContextPredicate::parse gathers the distinct identifiers from it, and match_depth combines
 * both to test only the depths where the result can change. Contexts must be pushed root first,
 * because a depth is simply the number of contexts pushed before.
 */
#include "ui_framework/input/key_context.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

namespace ui {

// Runs of white space count as one separator, so leading, trailing and repeated blanks yield no
// empty names. Order and duplicates are kept, and operator== compares the list as it stands: "a b"
// and "b a" are different contexts.
KeyContext::KeyContext(std::string_view identifiers) {
    std::size_t i = 0;
    while (i < identifiers.size()) {
        // The cast is needed because std::isspace is undefined for negative values, which a plain
        // char can hold for non-ASCII bytes.
        while (i < identifiers.size() && std::isspace(static_cast<unsigned char>(identifiers[i]))) {
            ++i;
        }
        std::size_t start = i;
        while (i < identifiers.size() && !std::isspace(static_cast<unsigned char>(identifiers[i]))) {
            ++i;
        }
        if (i > start) {
            identifiers_.emplace_back(identifiers.substr(start, i - start));
        }
    }
}

ContextStack::ContextStack(std::span<const KeyContext> contexts) {
    for (const KeyContext& c : contexts) {
        push(c);
    }
}

void ContextStack::push(const KeyContext& context) {
    for (const std::string& id : context.identifiers()) {
        // try_emplace leaves an existing entry alone, so a name repeated deeper keeps its
        // shallowest depth.
        first_depth_.try_emplace(id, size_);
    }
    // An empty context still takes up a depth, which keeps depths equal to positions in the pushed
    // sequence.
    ++size_;
}

std::optional<std::size_t> ContextStack::first_depth(std::string_view identifier) const {
    auto it = first_depth_.find(identifier);
    return it == first_depth_.end() ? std::nullopt : std::optional(it->second);
}

// The first appearance is enough: a name first seen at depth 2 fails at depth 1 and holds at 2 and
// everywhere deeper.
bool ContextStack::holds(std::string_view identifier, std::size_t depth) const {
    auto first = first_depth(identifier);
    return first && *first <= depth;
}

// An identifier node uses only its name, a negation only `left`, and the two binary kinds need
// both children. Evaluation and printing dereference those children unchecked, so the parser must
// not build an operator over a null operand.
struct ContextPredicate::Node {
    enum class Kind : unsigned char { identifier, negation, conjunction, disjunction };
    Kind kind = Kind::identifier;
    std::string identifier;
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
};

namespace {

using Node = ContextPredicate::Node;
using NodePtr = std::shared_ptr<const Node>;

// A digit may lead, so "2fa" is one identifier, while "-a" is rejected.
bool identifier_char(char c, bool first) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (!first && c == '-');
}

// Recursive descent: or := and ("||" and)*; and := unary ("&&" unary)*; unary := "!" unary | "(" or ")" | ident.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    quorvane_core::Result<NodePtr> parse() {
        NodePtr node = parse_or();
        if (!node) {
            return failure();
        }
        skip_space();
        // The descent stops after the first complete expression, so leftover text has to be an
        // error: "a b" parses "a" and fails at position 2.
        if (position_ < text_.size()) {
            error_ = "unexpected text";
            return failure();
        }
        return node;
    }

private:
    // An empty `error_` means the text ran out where an operand was due: "a &&" reports
    // "unexpected end" at position 4.
    std::unexpected<quorvane_core::Error> failure() const {
        return quorvane_core::failf("invalid key context predicate \"{}\": {} at position {}", text_,
                                    error_.empty() ? "unexpected end" : error_, position_);
    }
    void skip_space() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_]))) {
            ++position_;
        }
    }
    // Skips white space even when the token is absent. `position_` never passes the end of the
    // text, which substr requires, and a remainder shorter than the token compares unequal.
    bool take(std::string_view token) {
        skip_space();
        if (text_.substr(position_, token.size()) == token) {
            position_ += token.size();
            return true;
        }
        return false;
    }
    static NodePtr make(Node::Kind kind, NodePtr left, NodePtr right = nullptr) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }
    // Looping groups chains to the left: "a || b || c" becomes (a || b) || c. Taking operands from
    // parse_and is what makes `&&` bind tighter. Null means failure and is passed straight up.
    NodePtr parse_or() {
        NodePtr left = parse_and();
        while (left && take("||")) {
            NodePtr right = parse_and();
            if (!right) {
                return nullptr;
            }
            left = make(Node::Kind::disjunction, left, right);
        }
        return left;
    }
    NodePtr parse_and() {
        NodePtr left = parse_unary();
        while (left && take("&&")) {
            NodePtr right = parse_unary();
            if (!right) {
                return nullptr;
            }
            left = make(Node::Kind::conjunction, left, right);
        }
        return left;
    }
    // The operand of `!` is itself a unary, so "!a && b" reads as (!a) && b, and "!!a" nests.
    NodePtr parse_unary() {
        if (take("!")) {
            NodePtr operand = parse_unary();
            return operand ? make(Node::Kind::negation, operand) : nullptr;
        }
        if (take("(")) {
            NodePtr inner = parse_or();
            if (!inner) {
                return nullptr;
            }
            if (!take(")")) {
                if (error_.empty()) {
                    error_ = "missing \")\"";
                }
                return nullptr;
            }
            return inner;
        }
        skip_space();
        std::size_t start = position_;
        while (position_ < text_.size() && identifier_char(text_[position_], position_ == start)) {
            ++position_;
        }
        if (position_ == start) {
            if (error_.empty() && position_ < text_.size()) {
                error_ = "expected an identifier";
            }
            return nullptr;
        }
        auto node = std::make_shared<Node>();
        node->identifier = std::string(text_.substr(start, position_ - start));
        return node;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::string error_;
};

// An identifier missing from the stack is false, so "!b" holds until b appears and turns false
// from that depth on.
bool eval_node(const Node& node, const ContextStack& stack, std::size_t depth) {
    switch (node.kind) {
        case Node::Kind::identifier:
            return stack.holds(node.identifier, depth);
        case Node::Kind::negation:
            return !eval_node(*node.left, stack, depth);
        case Node::Kind::conjunction:
            return eval_node(*node.left, stack, depth) && eval_node(*node.right, stack, depth);
        case Node::Kind::disjunction:
            return eval_node(*node.left, stack, depth) || eval_node(*node.right, stack, depth);
    }
    return false;
}

// `parent` is the operator around this node. Equal operators nest without parentheses, so "a && (b
// && c)" is written "a && b && c"; operator== compares this text and therefore ignores such
// grouping.
void write_node(const Node& node, std::string& out, Node::Kind parent) {
    switch (node.kind) {
        case Node::Kind::identifier:
            out += node.identifier;
            return;
        case Node::Kind::negation:
            out += '!';
            write_node(*node.left, out, Node::Kind::negation);
            return;
        case Node::Kind::conjunction:
        case Node::Kind::disjunction: {
            // Parentheses where the operator binds looser than its context.
            bool wrap = parent == Node::Kind::negation ||
                        (node.kind == Node::Kind::disjunction && parent == Node::Kind::conjunction);
            if (wrap) {
                out += '(';
            }
            write_node(*node.left, out, node.kind);
            out += node.kind == Node::Kind::conjunction ? " && " : " || ";
            write_node(*node.right, out, node.kind);
            if (wrap) {
                out += ')';
            }
            return;
        }
    }
}

}  // namespace

quorvane_core::Result<ContextPredicate> ContextPredicate::parse(std::string_view text) {
    auto root = Parser(text).parse();
    if (!root) {
        return quorvane_core::fail(root.error());
    }
    ContextPredicate predicate;
    predicate.root_ = std::move(*root);
    // std::function gives the lambda a name it can call recursively.
    std::function<void(const Node&)> collect = [&](const Node& n) {
        if (n.kind == Node::Kind::identifier) {
            if (std::find(predicate.identifiers_.begin(), predicate.identifiers_.end(), n.identifier) ==
                predicate.identifiers_.end()) {
                predicate.identifiers_.push_back(n.identifier);
            }
            return;
        }
        collect(*n.left);
        if (n.right) {
            collect(*n.right);
        }
    };
    collect(*predicate.root_);
    return predicate;
}

// A default-constructed predicate has no tree and holds nowhere.
bool ContextPredicate::eval(const ContextStack& stack, std::size_t depth) const {
    return root_ && eval_node(*root_, stack, depth);
}

std::optional<std::size_t> ContextPredicate::match_depth(const ContextStack& stack) const {
    // This check also makes `size() - 1` below valid and establishes that the predicate holds at
    // the deepest depth, where the walk starts.
    if (stack.size() == 0 || !eval(stack)) {
        return std::nullopt;
    }
    // The predicate's value changes only where one of its identifiers first appears: walk those depths upwards
    // from the deepest while it keeps holding.
    std::vector<std::size_t> changes = {0};
    for (const std::string& id : identifiers_) {
        if (auto first = stack.first_depth(id)) {
            changes.push_back(*first);
        }
    }
    std::sort(changes.begin(), changes.end());
    changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
    std::size_t depth = stack.size() - 1;
    // With five contexts, a first at 1 and b first at 3, the depths tried are 3, 1, 0. "a || b"
    // holds at 3 and 1 but not at 0, giving 1. "!a || b" holds at 3 and fails at 1, giving 3: the
    // walk must stop there, although the predicate holds again at 0.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (*it > depth) {
            continue;
        }
        // Between this change and the next deeper one the value equals its value here.
        if (!eval(stack, *it)) {
            break;
        }
        depth = *it;
    }
    return depth;
}

std::string ContextPredicate::to_string() const {
    std::string out;
    if (root_) {
        // Disjunction is the loosest context, so the outermost expression gets no parentheses.
        write_node(*root_, out, Node::Kind::disjunction);
    }
    return out;
}

}  // namespace ui
