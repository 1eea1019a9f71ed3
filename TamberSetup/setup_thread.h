#ifndef TAMBERSETUP_SETUP_THREAD_H_
#define TAMBERSETUP_SETUP_THREAD_H_

namespace setup {

class SetupThread {
 public:
  enum ID { UI = 0, FILE = 1, DISPATCH = 2, ID_COUNT };
};

}  // namespace setup

#endif  // TAMBERSETUP_SETUP_THREAD_H_
