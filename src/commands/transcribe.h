#pragma once

#include "protocol/dispatcher.h"
#include "transcribe/pipeline.h"

namespace corvane::commands::transcribe {

// The model commands use its downloads; transcribe_meeting the whole of it.
using TranscribeContext = corvane::transcribe::PipelineContext;

void register_commands(protocol::Dispatcher& dispatcher, TranscribeContext context);

}  // namespace corvane::commands::transcribe
