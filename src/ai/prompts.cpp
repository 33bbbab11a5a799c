/*
 * Holds the English and Portuguese instruction texts and builds the LlmRequest for each
 * summarizing step. A transcript that fits gets one request. A long transcript gets a notes
 * request per part, then a combine request that folds several parts' notes together, then a merge
 * request that turns the notes into the final summary. Every builder picks the language through
 * is_portuguese alone, so they always agree. Part and combine requests share one notes schema
 * appended after a task sentence, while the merge request reuses the full summary prompt plus one
 * extra rule so its answer has build_prompt's shape.
 */
#include "ai/prompts.h"

#include <string>

namespace corvane::ai {

// The JSON keys named here are the ones the model is told to return. The Portuguese text keeps the
// same English keys, so one reader serves answers in both languages.
const std::string_view kEnglishPrompt =
    "You are a meeting summarization assistant. Analyze the transcript and produce a JSON object with exactly this "
    "schema:\n"
    "\n"
    "{\n"
    "  \"title\": \"A short 3-6 word title for this meeting\",\n"
    "  \"summary\": \"A concise 2-4 sentence overview of the meeting\",\n"
    "  \"key_points\": [\"point 1\", \"point 2\", ...],\n"
    "  \"decisions\": [\"decision 1\", \"decision 2\", ...],\n"
    "  \"action_items\": [\n"
    "    { \"description\": \"task description\", \"assignee\": \"person name or null\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Respond ONLY with valid JSON, no markdown or extra text.\n"
    "- title: a short descriptive title (3-6 words).\n"
    "- key_points: 3-7 most important discussion points.\n"
    "- decisions: any decisions made (empty array if none).\n"
    "- action_items: tasks mentioned with assignees when identifiable (null if unknown).\n"
    "- Keep language concise and professional.";

// Only the prose is translated. The field names, the null convention and the JSON layout are
// identical to kEnglishPrompt.
const std::string_view kPortuguesePrompt =
    "Voce e um assistente de resumo de reunioes. Analise a transcricao e produza um objeto JSON com exatamente este "
    "esquema:\n"
    "\n"
    "{\n"
    "  \"title\": \"Um titulo curto de 3-6 palavras para esta reuniao\",\n"
    "  \"summary\": \"Um resumo conciso de 2-4 frases sobre a reuniao\",\n"
    "  \"key_points\": [\"ponto 1\", \"ponto 2\", ...],\n"
    "  \"decisions\": [\"decisao 1\", \"decisao 2\", ...],\n"
    "  \"action_items\": [\n"
    "    { \"description\": \"descricao da tarefa\", \"assignee\": \"nome da pessoa ou null\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Regras:\n"
    "- Responda APENAS com JSON valido, sem markdown ou texto extra.\n"
    "- title: um titulo descritivo curto (3-6 palavras).\n"
    "- key_points: 3-7 pontos mais importantes da discussao.\n"
    "- decisions: decisoes tomadas (array vazio se nenhuma).\n"
    "- action_items: tarefas mencionadas com responsaveis quando identificaveis (null se desconhecido).\n"
    "- Mantenha a linguagem concisa e profissional.";

namespace {

// Here the items are objects with time and text, not the plain strings of kEnglishPrompt, because
// parse_part_notes requires a text field in every item and reads time when present.
constexpr std::string_view kEnglishNotesSchema =
    "{\n"
    "  \"summary\": \"2-3 sentences on what this part of the meeting covered\",\n"
    "  \"key_points\": [{ \"time\": \"MM:SS\", \"text\": \"point\" }],\n"
    "  \"decisions\": [{ \"time\": \"MM:SS\", \"text\": \"decision\" }],\n"
    "  \"action_items\": [\n"
    "    { \"time\": \"MM:SS\", \"text\": \"task description\", \"assignee\": \"person name or null\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Rules:\n"
    "- Respond ONLY with valid JSON, no markdown or extra text.\n"
    "- time: the time of the line the item comes from, as written there.\n"
    "- key_points: the important discussion points.\n"
    "- decisions: any decisions made (empty array if none).\n"
    "- action_items: tasks mentioned with assignees when identifiable (null if unknown).\n"
    "- Keep language concise and professional.";

// Same keys and item shape as kEnglishNotesSchema, so parse_part_notes reads answers in either
// language the same way.
constexpr std::string_view kPortugueseNotesSchema =
    "{\n"
    "  \"summary\": \"2-3 frases sobre o que esta parte da reuniao tratou\",\n"
    "  \"key_points\": [{ \"time\": \"MM:SS\", \"text\": \"ponto\" }],\n"
    "  \"decisions\": [{ \"time\": \"MM:SS\", \"text\": \"decisao\" }],\n"
    "  \"action_items\": [\n"
    "    { \"time\": \"MM:SS\", \"text\": \"descricao da tarefa\", \"assignee\": \"nome da pessoa ou null\" }\n"
    "  ]\n"
    "}\n"
    "\n"
    "Regras:\n"
    "- Responda APENAS com JSON valido, sem markdown ou texto extra.\n"
    "- time: o horario da linha de onde o item vem, como escrito nela.\n"
    "- key_points: os pontos importantes da discussao.\n"
    "- decisions: decisoes tomadas (array vazio se nenhuma).\n"
    "- action_items: tarefas mencionadas com responsaveis quando identificaveis (null se desconhecido).\n"
    "- Mantenha a linguagem concisa e profissional.";

// A prefix match: "pt" and "pt-BR" pick Portuguese, while "PT-BR" and "en" pick English.
bool is_portuguese(std::string_view language) { return language.starts_with("pt"); }

// The task sentence comes first and each one ends with two line feeds, so the schema follows right
// after it. Both pieces are chosen by the same language test.
std::string notes_instructions(std::string_view language, std::string_view english_task,
                               std::string_view portuguese_task) {
  std::string text(is_portuguese(language) ? portuguese_task : english_task);
  text += is_portuguese(language) ? kPortugueseNotesSchema : kEnglishNotesSchema;
  return text;
}

}  // namespace

std::string_view system_prompt_for(std::string_view language) {
  return is_portuguese(language) ? kPortuguesePrompt : kEnglishPrompt;
}

// The language picks only the system text. The transcript goes into the user part unchanged.
LlmRequest build_prompt(std::string_view transcript, std::string_view language) {
  std::string user_message = "Meeting transcript:\n\n";
  user_message += transcript;
  return LlmRequest{std::string(system_prompt_for(language)), std::move(user_message)};
}

// part and parts appear only in the user text, so the system text is the same for every part of a
// meeting in one language.
LlmRequest build_part_request(std::string_view timed_lines, std::size_t part, std::size_t parts,
                              std::string_view language) {
  std::string system = notes_instructions(
      language,
      "You are a meeting summarization assistant. You are given one part of a long meeting transcript; each line "
      "starts with the time it was said. Take notes of this part as a JSON object with exactly this schema:\n\n",
      "Voce e um assistente de resumo de reunioes. Voce recebe uma parte da transcricao de uma reuniao longa; cada "
      "linha comeca com o horario em que foi dita. Tome notas desta parte como um objeto JSON com exatamente este "
      "esquema:\n\n");
  // The numbers are printed as given; for example, part 2 and parts 5 give "Meeting transcript,
  // part 2 of 5:".
  std::string user = "Meeting transcript, part " + std::to_string(part) + " of " + std::to_string(parts) + ":\n\n";
  user += timed_lines;
  return LlmRequest{std::move(system), std::move(user)};
}

LlmRequest build_combine_request(std::string_view notes, std::string_view language) {
  // The combine request asks for the same notes schema a part request gets, so its answer reads
  // with parse_part_notes like a single part's notes.
  std::string system = notes_instructions(
      language,
      "You are a meeting summarization assistant. You are given notes taken from consecutive parts of one long "
      "meeting, in order. Combine them into one set of notes: merge items that repeat (the parts overlap a little) "
      "and keep every other item with its time. Answer with a JSON object with exactly this schema:\n\n",
      "Voce e um assistente de resumo de reunioes. Voce recebe notas de partes consecutivas de uma reuniao longa, "
      "em ordem. Combine-as em um unico conjunto de notas: junte os itens repetidos (as partes se sobrepoem um "
      "pouco) e mantenha todos os outros com seu horario. Responda com um objeto JSON com exatamente este "
      "esquema:\n\n");
  std::string user = "Notes from the meeting, part by part:\n\n";
  user += notes;
  return LlmRequest{std::move(system), std::move(user)};
}

LlmRequest build_merge_request(std::string_view notes, std::string_view language) {
  // Starts from the full summary prompt so the answer keeps build_prompt's schema, then adds one
  // rule. The added text begins with a line feed because the base prompt does not end with one.
  std::string system(system_prompt_for(language));
  system += is_portuguese(language)
                ? "\n- A entrada nao e uma transcricao: sao notas de partes consecutivas de uma unica reuniao longa, "
                  "em ordem. O titulo e o resumo descrevem a reuniao inteira; key_points, decisions e action_items "
                  "vem de todas as partes, com os itens repetidos juntados em um so."
                : "\n- The input is not a transcript: it is notes from consecutive parts of one long meeting, in "
                  "order. The title and summary describe the whole meeting; key_points, decisions and action_items "
                  "come from every part, with items that repeat merged into one.";
  // Same user-part label as the combine request; only the system part tells the two apart.
  std::string user = "Notes from the meeting, part by part:\n\n";
  user += notes;
  return LlmRequest{std::move(system), std::move(user)};
}

}  // namespace corvane::ai
