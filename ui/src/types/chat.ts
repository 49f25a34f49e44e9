// Records of the chat transcript and trace commands.

/** What records and turns tell of their session. */
export interface ChatSessionFields {
  agent_id: string;
  session_key: string;
  session_id: string;
  transcript_path: string;
  updated_at: number | null;
  last_modified_ms: number | null;
  chat_type: string | null;
}

/** One chat session with previews of its last messages (`list_chat_transcript_records`). */
export interface ChatTranscriptRecord extends ChatSessionFields {
  user_preview: string | null;
  assistant_preview: string | null;
  searchable_text: string;
}

/** One conversation turn: a user message and the replies after it (`list_chat_transcript_turns`). */
export interface ChatTranscriptTurn extends ChatSessionFields {
  turn_id: string;
  turn_index: number;
  turn_started_ms: number | null;
  turn_completed_ms: number | null;
  turn_timestamp_ms: number | null;
  user_text: string | null;
  assistant_text: string | null;
  searchable_text: string;
}

export interface ChatTranscriptRecordPage {
  records: ChatTranscriptRecord[];
  offset: number;
  next_offset: number | null;
  has_more: boolean;
  total: number;
}

export interface ChatTranscriptTurnPage {
  turns: ChatTranscriptTurn[];
  offset: number;
  next_offset: number | null;
  has_more: boolean;
  total: number;
}

/** One step of a session's trajectory (`get_chat_session_trace_events`). */
export interface ChatTraceEvent {
  id: string;
  session_key: string;
  source: string;
  event_type: string;
  timestamp_ms: number | null;
  summary: string;
  text: string;
}
