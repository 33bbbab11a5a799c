// corvane-token-bound: reads a JSON array of texts on standard input and
// prints the token bound of each as a JSON array, so a script can hold the
// bound against real tokenizers.
#include <iostream>
#include <iterator>
#include <string>

#include "ai/context_window.h"
#include "util/json.h"

int main() {
  std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  corvane::Json bounds = corvane::Json::array();
  for (const auto& text : corvane::Json::parse(input)) {
    bounds.push_back(corvane::ai::token_bound(text.get<std::string>()));
  }
  std::cout << bounds.dump() << '\n';
  return 0;
}
