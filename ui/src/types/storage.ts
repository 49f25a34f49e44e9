// Records of the storage commands of the settings page.

export interface StorageCleanupItem {
  id: string;
  title: string;
  description: string;
  path: string;
  sizeBytes: number;
  entryCount: number;
  canClear: boolean;
  recommended: boolean;
  recommendation: string;
  lastUpdatedMs: number | null;
}

export interface StorageCleanupOverview {
  configDir: string;
  tempDir: string;
  totalReclaimableBytes: number;
  items: StorageCleanupItem[];
}

export interface StorageMediaFile {
  id: string;
  name: string;
  relativePath: string;
  directory: string;
  category: string;
  extension: string;
  sizeBytes: number;
  modifiedMs: number | null;
}

export interface StorageMediaOverview {
  rootPath: string;
  totalSizeBytes: number;
  fileCount: number;
  files: StorageMediaFile[];
}
