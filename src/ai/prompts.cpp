#include "ai/prompts.h"

#include <string>

namespace corvane::ai {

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

std::string_view system_prompt_for(std::string_view language) {
  return language.starts_with("pt") ? kPortuguesePrompt : kEnglishPrompt;
}

LlmRequest build_prompt(std::string_view transcript, std::string_view language) {
  std::string user_message = "Meeting transcript:\n\n";
  user_message += transcript;
  return LlmRequest{std::string(system_prompt_for(language)), std::move(user_message)};
}

}  // namespace corvane::ai
