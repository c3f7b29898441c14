# Builds the dispatch fuzzer with clang's libFuzzer, ASan and UBSan into $(OUT).
# Invoked by fuzz.sh: make -f tests/faults/fuzz.mk ROOT=<source dir> OUT=<build dir>
CXX ?= clang++
SRC := $(ROOT)/src
# The browser module's rooms beside cdp/ (their scripts are embedded like the module's own).
BROWSER_ROOMS := $(SRC)/browser/account $(SRC)/browser/analytics $(SRC)/browser/publish
BROWSER_JS := $(notdir $(wildcard $(addsuffix /*.js,$(SRC)/browser $(BROWSER_ROOMS))))
vpath %.js $(SRC)/browser $(BROWSER_ROOMS)
SOURCES := $(SRC)/platform/common.cpp $(SRC)/platform/local_stream.cpp $(wildcard $(SRC)/platform/posix/*.cpp) \
  $(filter-out %_windows.cpp,$(wildcard $(SRC)/app/*.cpp \
    $(SRC)/browser/*.cpp $(addsuffix /*.cpp,$(BROWSER_ROOMS)) $(SRC)/browser/cdp/*.cpp \
    $(SRC)/media/*.cpp $(SRC)/net/*.cpp \
    $(SRC)/engine/*.cpp $(SRC)/bridge/*.cpp))
OBJECTS := $(patsubst $(SRC)/%.cpp,$(OUT)/obj/%.o,$(SOURCES)) \
  $(OUT)/obj/embedded_locator.o \
  $(patsubst %.js,$(OUT)/obj/embedded_browser_%.o,$(BROWSER_JS))
SAN := -fsanitize=address,undefined -fno-sanitize-recover=undefined
CXXFLAGS := -std=c++20 -O1 -g0 $(SAN) -fsanitize=fuzzer-no-link -I$(SRC) -I$(ROOT)/tests \
  $(shell pkg-config --cflags libavformat libavcodec libavutil libcurl re2 libserialport) \
  -DQUINT_SOURCE_DIR='"$(ROOT)"' -DQUINT_RESOURCE_FROM_BIN='"../share/quintvale"' -MMD -MP
LIBS := $(shell pkg-config --libs libavformat libavcodec libavutil libcurl re2 libserialport) -lcrypto -pthread

$(OUT)/fuzz_dispatch: $(OUT)/obj/fuzz_dispatch.o $(OBJECTS)
	$(CXX) $(SAN) -fsanitize=fuzzer $^ $(LIBS) -o $@

$(OUT)/obj/fuzz_dispatch.o: $(ROOT)/tests/faults/fuzz_dispatch.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) -c $< -o $@

$(OUT)/obj/%.o: $(SRC)/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) -c $< -o $@

$(OUT)/obj/embedded_%.cpp: $(SRC)/browser/cdp/%.js
	@mkdir -p $(@D)
	cmake -DINPUT=$< -DOUTPUT=$@ -DNS=cdp -DFN=$*_script -P $(SRC)/browser/cdp/embed.cmake
$(OUT)/obj/embedded_browser_%.cpp: %.js
	@mkdir -p $(@D)
	cmake -DINPUT=$< -DOUTPUT=$@ -DNS=browser -DFN=$*_script -P $(SRC)/browser/cdp/embed.cmake
$(OUT)/obj/embedded_%.o: $(OUT)/obj/embedded_%.cpp
	$(CXX) $(CXXFLAGS) -c $< -o $@

-include $(OBJECTS:.o=.d) $(OUT)/obj/fuzz_dispatch.d
